// A value the client sent, made fit to repeat in an error reply or the log: only its first 100
// characters, control and non-ASCII bytes replaced, so that a hostile value can neither bloat the
// reply nor forge lines in it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plexon {

inline constexpr std::size_t kQuotedValueChars = 100;

// Up to kQuotedValueChars characters of `value`, each byte outside printable ASCII as '?', and
// "..." after it when it was cut.
std::string QuotedValue(std::string_view value);

}  // namespace plexon
