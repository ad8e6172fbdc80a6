/*
 * Builds PostgreSQL array literals: text elements are double-quoted, with a backslash before each
 * quote or backslash, and integers are written bare, all comma-separated inside braces.
 */
#include "store/postgres_array_text.h"

namespace plexon {

std::string PostgresArrayText(TextArray elements) {
  std::string text = "{";
  for (const std::string_view element : elements) {
    // A size above 1 means an element has already been written; an empty span gives "{}".
    if (text.size() > 1) text += ',';
    text += '"';
    for (const char c : element) {
      if (c == '"' || c == '\\') text += '\\';
      text += c;
    }
    text += '"';
  }
  text += '}';
  return text;
}

std::string PostgresArrayText(IntegerArray elements) {
  std::string text = "{";
  for (const int64_t element : elements) {
    if (text.size() > 1) text += ',';
    text += std::to_string(element);
  }
  text += '}';
  return text;
}

}  // namespace plexon
