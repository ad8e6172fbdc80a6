/*
 * Writes the built-in logger's lines either to standard output or to a file through
 * LocalLogHandler. A new object writes to standard output; giving it a directory or disabling it
 * moves it off standard output, and from then on lines go through AppendText, falling back to the
 * console when that fails. Each line starts with the process id, a sequence number, the local time
 * and the thread id, then the severity name and the text.
 */
#include "diagnostics/local_log_file.h"

#include <atomic>

#include "base/checked_format.h"
#include "base/status_codes.h"
#include "base/text.h"
#include "diagnostics/line_sequence.h"
#include "platform/process.h"

namespace korvex {

namespace {

constexpr std::size_t kLineCapacity = 2048;

}  // namespace

LocalLogFile::LocalLogFile() {
  stream_ = Stream::StandardOutput;
}

const char16_t* LocalLogFile::GetFileName() {
  // Null while the object writes to standard output, even if a name has been set.
  return stream_ == Stream::StandardOutput ? nullptr : fileName_.c_str();
}

void LocalLogFile::SetDirectory(const char16_t* directory) {
  if (stream_ == Stream::StandardOutput) stream_ = Stream::None;
  LocalLogHandler::SetDirectory(directory);
}

void LocalLogFile::SetFileName(const char16_t* name) {
  fileName_ = name ? name : u"";
  ForgetFullPath();
}

void LocalLogFile::SetDisabled(bool disabled) {
  disabled_ = disabled;
  if (stream_ == Stream::File) Close();
  stream_ = Stream::None;
}

const char16_t* LocalLogFile::GetOutputDirectory() {
  if (stream_ == Stream::StandardOutput || !HasDirectory()) return nullptr;
  return GetDirectory();
}

int32_t LocalLogFile::WriteLine(const char16_t* severityName, const char16_t* text) {
  // busy_ blocks re-entry: a line asked for while this object is already writing one is dropped
  // and reported as success, and a disabled file drops every line the same way.
  if (busy_ || disabled_) return kOk;
  busy_ = true;
  // Cleared on every way out: a line that failed with an exception must not silence the file.
  const struct Idle {
    bool& busy;
    ~Idle() { busy = false; }
  } idle{busy_};
  const int32_t sequence = NextLineSequence();

  char16_t line[kLineCapacity];
  int length = FormatTo(line, kLineCapacity, u"%5d: %3d ", platform::CurrentProcessId(), sequence);
  const platform::LocalTime now = platform::LocalTimeNow();
  char16_t stamp[100];
  FormatTo(stamp, std::size(stamp), u"[%04hu-%02hu-%02hu %02hu:%02hu:%02hu.%03hu ~%2lx]  ",
           now.year, now.month, now.day, now.hour, now.minute, now.second, now.milliseconds,
           platform::CurrentThreadId());
  AppendCut(line, stamp);
  length = static_cast<int>(WideLength(line));
  // A negative result means the severity and text did not fit, so the last two slots are forced to
  // a line feed and the terminator.
  if (FormatTo(line + length, kLineCapacity - length, u"%s:%s\n", severityName, text ? text : u"") <
      0) {
    line[kLineCapacity - 2] = u'\n';  // a cut line still ends with a line feed
    line[kLineCapacity - 1] = u'\0';
  }

  int32_t result = kOk;
  if (stream_ == Stream::StandardOutput) {
    WriteToConsole(false, line);
  } else if (AppendText(line, false) != kOk) {
    WriteToConsole(true, line);
    result = kFailure;
  }
  return result;
}

}  // namespace korvex
