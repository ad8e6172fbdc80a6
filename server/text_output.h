// Escaping for the texts the server writes: JSON strings, CSV fields and HTML.
#pragma once

#include <string>
#include <string_view>

namespace plexon {

// `text` as the inside of a JSON string.
void AppendJsonEscaped(std::string& out, std::string_view text);
// `text` as one CSV field (RFC 4180): quoted when it holds a comma, quote or line break.
void AppendCsvField(std::string& out, std::string_view text);

}  // namespace plexon
