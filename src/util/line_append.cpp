#include "util/line_append.h"

namespace korvex {

// Other processes append to the same file with their own single writes, so the bytes at the end
// of the file are only ours while nobody has appended after them. A line that the device takes
// only in part is therefore mended in this order:
//  1. The rest is written while each write makes progress and the file still ends where our
//     bytes end; a write after another writer's line would tear ours apart for good.
//  2. If it still is not whole and the file still ends with our bytes, the file is cut back to
//     where they began. Between that check and the cut another writer could append only if the
//     device took its line while refusing ours; the append lock rules even that out among the
//     library's writers.
//  3. Otherwise the piece stays and is read as one bad line together with what follows it. While
//     the append lock is held, every append first looks at the file's last byte and, when it is
//     not a line feed, ends such a piece with CR LF before its own line (when the file lets it be
//     read). Without the lock (the file system refused it) the last byte may belong to a line that
//     another writer is still writing, so the look would put blank lines between whole ones; there
//     the cut of step 2 has to do.
LineAppendOutcome AppendWholeLine(platform::File& file, const platform::File::AppendLock& lock,
                                  char* bytes, std::size_t size, int64_t sizeBefore) {
  LineAppendOutcome outcome;

  // Under the lock no other writer of the library moves the end, so it follows from the size (a
  // writer whose file system refused the lock could; the size then comes out low, which only
  // delays a delivery the size rule asks for).
  int64_t before = -1;
  if (lock.Held()) {
    before = sizeBefore >= 0 ? sizeBefore : file.Size();
    char last = '\n';
    if (before > 0 && file.ReadAt(&last, 1, before - 1) == 1 && last != '\n') {
      bytes -= 2;
      bytes[0] = '\r';
      bytes[1] = '\n';
      size += 2;
    }
  }
  outcome.size = size;

  std::size_t done = file.Write(bytes, size);
  if (done == 0) {
    outcome.error = file.LastError();
    return outcome;
  }
  // The usual case: the whole line in one write, and nothing to mend.
  if (done == size) {
    outcome.written = done;
    outcome.whole = true;
    if (before >= 0) outcome.end = before + static_cast<int64_t>(size);
    return outcome;
  }
  int64_t end = file.Position();  // the end of our bytes
  while (done < size) {
    if (end < 0 || file.Size() != end) break;
    const std::size_t more = file.Write(bytes + done, size - done);
    if (more == 0) {
      outcome.error = file.LastError();
      break;
    }
    done += more;
    end = file.Position();
  }
  outcome.written = done;
  if (done == size) {
    outcome.whole = true;
    return outcome;
  }

  if (end >= 0 && file.Size() != end) {
    outcome.tail = LineAppendOutcome::Tail::Followed;
  } else if (end >= 0 && file.Truncate(end - static_cast<int64_t>(done))) {
    outcome.tail = LineAppendOutcome::Tail::CutBack;
  } else {
    outcome.tail = LineAppendOutcome::Tail::CutFailed;
    outcome.cutError = file.LastError();
  }
  return outcome;
}

}  // namespace korvex
