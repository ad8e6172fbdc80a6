/*
 * Decodes form-style query strings. ParseQuery splits on '&' and then at the first '=', and passes
 * each name and value through DecodeQueryPart, which turns '+' into a space and a valid %XX escape
 * into its byte.
 */
#include "http/query_text.h"

namespace plexon {

namespace {

// Returns -1 for anything that is not a hex digit, so callers test for >= 0.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string DecodeQueryPart(std::string_view part) {
  std::string text;
  text.reserve(part.size());
  for (std::size_t i = 0; i < part.size(); ++i) {
    const char c = part[i];
    if (c == '+') {
      text += ' ';
    } else if (c == '%' && i + 2 < part.size() && HexDigit(part[i + 1]) >= 0 &&
               HexDigit(part[i + 2]) >= 0) {
      text += static_cast<char>(HexDigit(part[i + 1]) * 16 + HexDigit(part[i + 2]));
      i += 2;
    } else {
      text += c;
    }
  }
  return text;
}

std::vector<std::pair<std::string, std::string>> ParseQuery(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view part = query.substr(0, amp);
    // Without a further '&', this part was the last one.
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    // "a=1&&b=2" yields two pairs, because the empty part between the ampersands is dropped.
    if (part.empty()) continue;
    // Only the first '=' splits, so "k=a=b" gives the name "k" and the value "a=b".
    const auto equals = part.find('=');
    if (equals == std::string_view::npos) {
      pairs.emplace_back(DecodeQueryPart(part), std::string());
    } else {
      // Decoding happens after splitting, so an escaped %26 or %3D stays inside its name or value.
      pairs.emplace_back(DecodeQueryPart(part.substr(0, equals)),
                         DecodeQueryPart(part.substr(equals + 1)));
    }
  }
  return pairs;
}

}  // namespace plexon
