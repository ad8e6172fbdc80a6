/*
 * Shared helpers for the licctl commands: UTF-16 text written as UTF-8 to standard output or
 * standard error, lookup of an option's value or a flag in the argument list, a strict 32-bit
 * integer parser, one line read from standard input, and a status number turned into text.
 */
#include "common.h"

#include <cstdio>
#include <iostream>

#include <tarnell/status.h>
#include "base/text.h"

namespace licctl {

namespace {

void Write(std::FILE* stream, const std::u16string& text) {
  const std::string bytes = korvex::Utf16ToUtf8(text);
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
}

}  // namespace

void Print(const std::u16string& text) {
  Write(stdout, text);
}

void PrintError(const std::u16string& text) {
  // Flushing standard output first keeps earlier output ahead of the error when both streams go to
  // the same terminal or file.
  std::fflush(stdout);
  Write(stderr, text);
}

std::optional<std::u16string> Option(const Args& args, const std::u16string& name) {
  // Stopping one short of the end means an option given last has no value and yields nothing; the
  // first occurrence wins.
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == name) return args[i + 1];
  }
  return std::nullopt;
}

bool HasFlag(const Args& args, const std::u16string& name) {
  for (const std::u16string& arg : args) {
    if (arg == name) return true;
  }
  return false;
}

std::optional<int32_t> ParseInt(const std::u16string& text) {
  std::size_t i = 0;
  const bool negative = !text.empty() && text[0] == u'-';
  if (!text.empty() && (text[0] == u'-' || text[0] == u'+')) i = 1;
  // Locale identifiers are usually written in hexadecimal: "0x0407".
  int base = 10;
  // "0x" must be followed by at least one character, so a bare "0x" stays decimal and fails at the
  // 'x'.
  if (text.size() > i + 2 && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
    base = 16;
    i += 2;
  }
  if (i == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    const char16_t c = text[i];
    const int digit = c >= u'0' && c <= u'9'                 ? c - u'0'
                      : base == 16 && c >= u'a' && c <= u'f' ? c - u'a' + 10
                      : base == 16 && c >= u'A' && c <= u'F' ? c - u'A' + 10
                                                             : -1;
    if (digit < 0) return std::nullopt;
    value = value * base + digit;
    // The bound allows the magnitude of `INT32_MIN` and stops the accumulator from overflowing.
    // For example, "-0x80000000" yields -2147483648, while "2147483648" passes here but is refused
    // below.
    if (value > 0x80000000LL) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
  return static_cast<int32_t>(value);
}

std::optional<std::u16string> ReadLine() {
  std::string line;
  if (!std::getline(std::cin, line)) return std::nullopt;
  // Drops the carriage return of a CRLF line end.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return korvex::Utf8ToUtf16(line);
}

std::u16string StatusText(int32_t status) {
  char text[32];
  // That one status is printed in this fixed hexadecimal form; every other status is printed in
  // decimal.
  if (status == LC_E_FAILURE) {
    std::snprintf(text, sizeof text, "0x8000");
  } else {
    std::snprintf(text, sizeof text, "%d", static_cast<int>(status));
  }
  return korvex::Utf8ToUtf16(text);
}

}  // namespace licctl
