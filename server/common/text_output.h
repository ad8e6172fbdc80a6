// Escaping for the texts the server writes: JSON strings, CSV fields, XML and HTML.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace plexon {

// `text` as the inside of a JSON string.
void AppendJsonEscaped(std::string& out, std::string_view text);
// `text` as one CSV field (RFC 4180): quoted when it holds a comma, quote or line break.
void AppendCsvField(std::string& out, std::string_view text);
// The fields as one CSV line, ended with CRLF as RFC 4180 has it.
void AppendCsvLine(std::string& out, std::span<const std::string> fields);
// `text` as XML or HTML text or a quoted attribute value: the five characters that can end either
// are written as references.
void AppendMarkupEscaped(std::string& out, std::string_view text);

}  // namespace plexon
