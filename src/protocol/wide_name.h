// A protocol name as the UTF-16 constant the library's SOAP calls take, made from the one ASCII
// spelling at compile time.
#pragma once

#include <cstddef>
#include <string_view>

namespace korvex::protocol {

template <std::size_t N>
struct WideName {
  char16_t text[N + 1] = {};
  constexpr explicit WideName(std::string_view ascii) {
    for (std::size_t i = 0; i < N; ++i)
      text[i] = static_cast<char16_t>(ascii[i]);
  }
};

}  // namespace korvex::protocol
