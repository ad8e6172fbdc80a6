// The checks a request head must pass before its body is read: how long the body is must be
// beyond doubt, or a request hidden in a body could be read as the next one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plexon {

using HeadField = std::pair<std::string_view, std::string_view>;

// A fault ends the connection after its reply: what follows in the stream cannot be trusted.
struct FramingFault {
  int status = 400;
  std::string reason;  // for the reply and the log, quoting at most 100 characters of a value
};

// `version` as the parser gives it: 10 for HTTP/1.0, 11 for HTTP/1.1.
// Faults, in this order: a version other than 1.0 and 1.1 (505); more than `maxFields` fields
// (431); no Host, or more than one, in HTTP/1.1, or more than one in 1.0 (400); Transfer-Encoding
// in an HTTP/1.0 request (400); Content-Length together with Transfer-Encoding (400); more than
// one Content-Length field, or one that is not a single decimal number (a list, a sign, blanks
// inside) (400); a Transfer-Encoding whose last coding is not "chunked" (400); any coding besides
// a final "chunked" (501).
std::optional<FramingFault> CheckFraming(const std::vector<HeadField>& fields, unsigned version,
                                         std::size_t maxFields);

}  // namespace plexon
