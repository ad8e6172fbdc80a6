// Reading a usage-log file line by line without holding it: whole lines up to a bound, and the
// pieces of a longer one, so that a log of any size streams through a fixed buffer.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "platform/file.h"

namespace logrelay {

enum class LinePart {
  Whole,  // a line of at most the bound, without its line feed
  Start,  // the first piece of a longer line
  More,   // a further piece of it
  End,    // its last piece (possibly empty), without the line feed
};

// Reads the open file from its position to its end. A last line without a line feed is handed
// over as a line too. False when a read failed (the system's error in the file's LastError).
bool ReadLines(korvex::platform::File& file, std::size_t maxLineBytes,
               const std::function<void(std::string_view bytes, LinePart part)>& visit);

// The line without the carriage return that ends it, if any.
inline std::string_view WithoutCarriageReturn(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace logrelay
