/*
 * Keeps at most kQuotedValueChars bytes of a client value, each outside printable ASCII masked,
 * and marks a cut with "...".
 */
#include "http/quoted_value.h"

namespace plexon {

std::string QuotedValue(std::string_view value) {
  const std::string_view kept = value.substr(0, kQuotedValueChars);
  std::string quoted;
  quoted.reserve(kept.size() + 3);
  for (const char c : kept)
    quoted += c >= 0x20 && c < 0x7f ? c : '?';
  if (kept.size() < value.size()) quoted += "...";
  return quoted;
}

}  // namespace plexon
