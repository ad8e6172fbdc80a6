// The query of a request target as names and values: "a=1&b=x%20y" with percent escapes and
// '+' for a space decoded, as HTML forms send them.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plexon {

// In order; a part without '=' has an empty value, empty parts are skipped. A '%' not followed
// by two hex digits is kept as it is.
std::vector<std::pair<std::string, std::string>> ParseQuery(std::string_view query);

// Percent escapes and '+' decoded.
std::string DecodeQueryPart(std::string_view part);

}  // namespace plexon
