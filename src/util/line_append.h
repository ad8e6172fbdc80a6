// Appending one line to a file that other threads and processes append to at the same time, so
// that a write the device cannot take never leaves half a line for the next line to run into.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file.h"

namespace korvex {

struct LineAppendOutcome {
  // What is left of a line that did not go out whole.
  enum class Tail {
    None,       // nothing of it was written
    CutBack,    // its bytes were cut off the file again
    Followed,   // its bytes stay: another writer's bytes follow them
    CutFailed,  // its bytes stay: the cut failed (cutError)
  };
  bool whole = false;
  std::size_t written = 0;  // bytes the system took, before any cut
  std::size_t size = 0;     // bytes of the line, with a line break put in front
  int error = 0;            // the system's error of the write that failed (0: none reported)
  Tail tail = Tail::None;
  int cutError = 0;  // the system's error of a cut that failed
  // The file's size after a whole line written under the lock from a known size; -1 otherwise.
  int64_t end = -1;
};

// Writes the line to a file open for appending, under the caller's append lock on it. When the
// lock is held and the file does not end with a line feed (another writer's line was cut short
// and left), a CR LF goes in front: bytes[-2] and bytes[-1] must be writable for it.
// `sizeBefore` is the file's size as the caller saw it under the lock, or -1 to ask the file.
LineAppendOutcome AppendWholeLine(platform::File& file, const platform::File::AppendLock& lock,
                                  char* bytes, std::size_t size, int64_t sizeBefore = -1);

}  // namespace korvex
