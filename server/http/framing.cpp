/*
 * Checks a request head's version and fields before its body is read, and returns the first fault
 * found or nothing. The helpers compare names with ASCII-only case folding, trim spaces and tabs,
 * and split Transfer-Encoding values on commas. CheckFraming counts the Host, Transfer-Encoding
 * and Content-Length fields in one pass, then applies its checks in a fixed order, so a head with
 * several problems gets the status of the earliest failing check.
 */
#include "http/framing.h"

#include <algorithm>

#include "http/quoted_value.h"

namespace plexon {

namespace {

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // Only 'A'..'Z' are folded; every other byte, non-ASCII included, must match exactly.
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  // Example: " \t42 " gives "42"; an empty or all-blank value gives an empty view.
  return text.substr(first, last - first + 1);
}

bool AllDigits(std::string_view text) {
  // An empty string is not a number, so a blank Content-Length fails.
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The codings of every Transfer-Encoding field in order, empty elements dropped.
std::vector<std::string_view> Codings(const std::vector<HeadField>& fields) {
  std::vector<std::string_view> codings;
  for (const auto& [name, value] : fields) {
    if (!SameName(name, "Transfer-Encoding")) continue;
    std::string_view rest = value;
    while (!rest.empty()) {
      const auto comma = rest.find(',');
      const std::string_view element = Trimmed(rest.substr(0, comma));
      if (!element.empty()) codings.push_back(element);
      // Example: "gzip, , chunked" yields "gzip" and "chunked"; a trailing comma leaves an empty
      // rest, which ends the loop.
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
  }
  return codings;
}

FramingFault Fault(int status, std::string reason) {
  return FramingFault{status, std::move(reason)};
}

}  // namespace

std::optional<FramingFault> CheckFraming(const std::vector<HeadField>& fields, unsigned version,
                                         std::size_t maxFields) {
  if (version != 10 && version != 11) return Fault(505, "only HTTP/1.0 and HTTP/1.1 are served");
  if (fields.size() > maxFields)
    return Fault(431, "more than " + std::to_string(maxFields) + " header fields");

  std::size_t hosts = 0;
  std::size_t lengths = 0;
  std::size_t encodings = 0;
  std::string_view length;
  for (const auto& [name, value] : fields) {
    if (SameName(name, "Host")) ++hosts;
    if (SameName(name, "Transfer-Encoding")) ++encodings;
    if (SameName(name, "Content-Length")) {
      ++lengths;
      // Only the last value is kept; that is enough, because a second Content-Length is refused
      // before the value is examined.
      length = value;
    }
  }
  // HTTP/1.0 may leave Host out but may not repeat it.
  if (version == 11 ? hosts != 1 : hosts > 1)
    return Fault(400, "an HTTP/1.1 request needs exactly one Host field");
  if (encodings > 0 && version == 10) return Fault(400, "Transfer-Encoding in an HTTP/1.0 request");
  if (encodings > 0 && lengths > 0)
    return Fault(400, "Content-Length together with Transfer-Encoding");
  if (lengths > 1) return Fault(400, "more than one Content-Length field");
  // Trimmed first, so blanks around the number pass, but "1 2", "+5" or "5,5" do not.
  if (lengths == 1 && !AllDigits(Trimmed(length)))
    return Fault(400, "Content-Length is not one number: " + QuotedValue(length));
  if (encodings > 0) {
    const std::vector<std::string_view> codings = Codings(fields);
    // An empty list means the field held only blanks and commas.
    if (codings.empty() || !SameName(codings.back(), "chunked"))
      return Fault(400, "the last transfer coding is not chunked");
    // Reached only with "chunked" last, so a longer list has some other coding before it; the
    // reason names the first coding in the list.
    if (codings.size() > 1)
      return Fault(501, "transfer coding not supported: " + QuotedValue(codings.front()));
  }
  return std::nullopt;
}

}  // namespace plexon
