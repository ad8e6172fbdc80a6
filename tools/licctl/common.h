// What every licctl command shares: its arguments, output and option parsing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <tarnell/korvex_types.h>

namespace licctl {

using Args = std::vector<std::u16string>;

inline const LC_WCHAR* W(const std::u16string& text) {
  return reinterpret_cast<const LC_WCHAR*>(text.c_str());
}

// UTF-8 to standard output or standard error.
void Print(const std::u16string& text);
void PrintError(const std::u16string& text);

// The value after `name`; nothing when the option is absent or has no value.
std::optional<std::u16string> Option(const Args& args, const std::u16string& name);
bool HasFlag(const Args& args, const std::u16string& name);

// A whole number (decimal, or hexadecimal after "0x"; an optional sign) that fits 32 bits;
// nothing otherwise.
std::optional<int32_t> ParseInt(const std::u16string& text);

// One line from standard input without its line end; nothing at the end of input.
std::optional<std::u16string> ReadLine();

std::u16string StatusText(int32_t status);

}  // namespace licctl
