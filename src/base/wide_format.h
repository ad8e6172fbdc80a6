// The one formatter of the library: Windows wide-printf conventions on every platform, so that
// diagnostic and usage-log lines are the same everywhere.
//   %s  UTF-16 text (also %ls, %ws)        %S  narrow UTF-8 text (also %hs)
//   %c  UTF-16 unit (%hc, %C: narrow)       %d %i %u %o %x %X  32-bit (also with l; h: 16-bit)
//   %I64d %I64u %I64x %lld %llu  64-bit     %p  pointer            %e %f %g  double       %%
// Flags - + blank # 0, width and precision (digits or *). %n writes nothing.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace korvex {

// Writes at most capacity - 1 units and always terminates (capacity 0 writes nothing).
// Returns the number of units written, or -1 when the output was cut.
int FormatWideV(char16_t* buffer, std::size_t capacity, const char16_t* format, va_list args);
int FormatWideUnchecked(char16_t* buffer, std::size_t capacity, const char16_t* format, ...);

}  // namespace korvex
