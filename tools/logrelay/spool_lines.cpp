/*
 * Streams a file through a fixed 256 KB chunk, splitting it at line feeds found with memchr. A
 * line's bytes gather in `line` across chunks until its line feed, unless they would pass
 * maxLineBytes.
 */
#include "spool_lines.h"

#include <cstring>
#include <string>
#include <vector>

namespace logrelay {

namespace {
constexpr std::size_t kChunkBytes = 256 * 1024;
}

bool ReadLines(korvex::platform::File& file, std::size_t maxLineBytes,
               const std::function<void(std::string_view bytes, LinePart part)>& visit) {
  std::vector<char> chunk(kChunkBytes);
  std::string line;
  line.reserve(maxLineBytes);
  bool overlong = false;
  for (;;) {
    const std::ptrdiff_t count = file.Read(chunk.data(), chunk.size());
    if (count < 0) return false;
    if (count == 0) break;
    const char* at = chunk.data();
    const char* const end = at + count;
    while (at < end) {
      const auto* lineFeed =
          static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
      const char* const stop = lineFeed ? lineFeed : end;
      const std::string_view piece(at, static_cast<std::size_t>(stop - at));
      // e.g. with a bound of 10 and 8 bytes held, a piece of 5 gives 13 > 10, so the 8 go as Start
      // and the 5 as More. A line whose first piece is already too long sends an empty Start.
      if (!overlong && line.size() + piece.size() <= maxLineBytes) {
        line.append(piece);
      } else {
        // Too long to be a record: handed on in pieces, never held whole.
        if (!overlong) {
          visit(line, LinePart::Start);
          line.clear();
          overlong = true;
        }
        if (!piece.empty()) visit(piece, LinePart::More);
      }
      at = stop;
      if (lineFeed) {
        ++at;
        if (overlong) {
          visit({}, LinePart::End);
          overlong = false;
        } else {
          visit(line, LinePart::Whole);
        }
        line.clear();
      }
    }
  }
  // A file ending inside an overlong line still gets its End.
  if (overlong) {
    visit({}, LinePart::End);
  } else if (!line.empty()) {
    visit(line, LinePart::Whole);
  }
  return true;
}

}  // namespace logrelay
