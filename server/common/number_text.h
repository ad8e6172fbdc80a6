// Whole decimal numbers from the texts of requests, queries and command lines.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>

namespace plexon {

// The number the whole text spells, nothing for an empty text, other characters or a value out
// of the type's range.
template <typename Number>
std::optional<Number> ReadNumber(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace plexon
