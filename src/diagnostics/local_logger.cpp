/*
 * Implements the built-in logger. Every public entry point (plain, formatted or per-level) checks
 * the severity's switch, takes the recursive lock and writes through the log file object. The
 * banner is written once, before the first message. Severities run from 0 (Fatal) down to -5
 * (Trace), and the negated number indexes both the switch array and the name table. The lock is
 * recursive because writers call one another while holding it: FormatAndWrite calls Message, and
 * WriteBanner may call Message to report a missing process name.
 */
#include "diagnostics/local_logger.h"

#include "base/checked_format.h"
#include "base/project_version.h"
#include "base/text.h"
#include "base/wide.h"
#include "diagnostics/line_sequence.h"
#include "platform/process.h"
#include "util/path.h"

namespace korvex {

namespace {

// Size of the formatting buffer in characters. FormatAndWrite decides how much of it a message may
// use.
constexpr std::size_t kMessageCapacity = 4096;
constexpr std::size_t kBannerCapacity = 1024;
// Ordered so that index -severity names the severity: 0 gives Fatal, and -5 (index 5) gives Trace.
constexpr const char16_t* kSeverityNames[] = {u"Fatal", u"Error", u"Warning",
                                              u"Info",  u"Debug", u"Trace"};

// Only 0 down to -5 have a switch and a name, so every lookup by severity passes through this test
// first.
bool InRange(int32_t severity) {
  return severity <= 0 && severity >= -5;
}

#if defined(_WIN64) || defined(__x86_64__)
constexpr const char16_t* kPlatformWord = u"x64";
#else
constexpr const char16_t* kPlatformWord = u"x86";
#endif

}  // namespace

LocalLogger::LocalLogger() = default;

LocalLogger::~LocalLogger() = default;

bool LocalLogger::IsSeverityEnabled(int32_t severity) {
  // An out-of-range severity is refused before the array is indexed. Each switch is read on its
  // own with a relaxed load, ordered against nothing else.
  return InRange(severity) && enabled_[-severity].load(std::memory_order_relaxed);
}

// The category is ignored, and the line is written exactly as one logged without a category.
void LocalLogger::Message(const void*, int32_t severity, const LC_WCHAR* text) {
  Message(severity, text);
}

// Every way in, from the library or from a host holding the logger, ends in one of the three
// writers below. A line that cannot be written is lost without an exception: a logger has nowhere
// to report its own failure, and its callers (the host among them) must never see one.

void LocalLogger::Message(int32_t severity, const LC_WCHAR* text) {
  // Checked before the lock is taken, so a disabled severity costs no locking and no formatting.
  if (!IsSeverityEnabled(severity)) return;
  try {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // When ClaimFirstBanner reports the banner as still due, the banner line is written ahead of
    // this message, whatever its severity.
    if (ClaimFirstBanner()) WriteBanner();
    file_.WriteLine(kSeverityNames[-severity], FromPublic(text));
  } catch (...) {
  }
}

void LocalLogger::FormatAndWrite(int32_t severity, const LC_WCHAR* format, va_list args) {
  // The count leaves room for the format's own length, as the logger always did; a longer
  // message is cut.
  const std::size_t formatLength = WideLength(FromPublic(format));
  // Example: a 20-character format gives 4096 - 20 = 4076 characters. A format of 4095 characters
  // or more gives 1, room only for the terminator, so the message comes out empty.
  const std::size_t capacity =
      formatLength + 1 < kMessageCapacity ? kMessageCapacity - formatLength : 1;
  char16_t text[kMessageCapacity];
  FormatWideV(text, capacity, FromPublic(format), args);
  Message(severity, ToPublic(text));
}

void LocalLogger::MessageFormat(const void*, int32_t severity, const LC_WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  try {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // No severity check happens before the lock here. Message, called from FormatAndWrite, still
    // drops a disabled severity.
    FormatAndWrite(severity, format, args);
  } catch (...) {
  }
  // va_end sits after the try block, so the argument list is closed even when formatting or
  // writing throws.
  va_end(args);
}

void LocalLogger::MessageFormat(int32_t severity, const LC_WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  // Delegates so that the severity check and the locking live in one writer.
  MessageFormatList(severity, format, args);
  va_end(args);
}

void LocalLogger::MessageFormatList(const void*, int32_t severity, const LC_WCHAR* format,
                                    va_list args) {
  MessageFormatList(severity, format, args);
}

void LocalLogger::MessageFormatList(int32_t severity, const LC_WCHAR* format, va_list args) {
  if (!IsSeverityEnabled(severity)) return;
  try {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    FormatAndWrite(severity, format, args);
  } catch (...) {
  }
}

// Each level gets a plain writer and a formatted one. The formatted one checks the switch before
// va_start, so a disabled level never touches its arguments.
#define KORVEX_LOCAL_LOGGER_LEVEL(Name, severity)               \
  void LocalLogger::Name(const LC_WCHAR* text) {                \
    Message(severity, text);                                    \
  }                                                             \
  void LocalLogger::Name##Format(const LC_WCHAR* format, ...) { \
    if (!IsSeverityEnabled(severity)) return;                   \
    va_list args;                                               \
    va_start(args, format);                                     \
    MessageFormatList(severity, format, args);                  \
    va_end(args);                                               \
  }

KORVEX_LOCAL_LOGGER_LEVEL(Fatal, NativeLogging::SeverityFatal)
KORVEX_LOCAL_LOGGER_LEVEL(Error, NativeLogging::SeverityError)
KORVEX_LOCAL_LOGGER_LEVEL(Warning, NativeLogging::SeverityWarning)
KORVEX_LOCAL_LOGGER_LEVEL(Info, NativeLogging::SeverityInfo)
KORVEX_LOCAL_LOGGER_LEVEL(Debug, NativeLogging::SeverityDebug)
KORVEX_LOCAL_LOGGER_LEVEL(Trace, NativeLogging::SeverityTrace)

#undef KORVEX_LOCAL_LOGGER_LEVEL

void LocalLogger::SetSeverity(int32_t severity, bool enabled) {
  // Out-of-range severities are ignored rather than indexing past the six switches.
  if (InRange(severity)) enabled_[-severity].store(enabled, std::memory_order_relaxed);
}

void LocalLogger::SetLevel(int32_t level) {
  // Example: level -2 enables 0, -1 and -2 (Fatal, Error, Warning) and disables Info, Debug and
  // Trace. Level 1 disables everything, and level -5 enables everything.
  for (int32_t severity = 0; severity >= -5; --severity) {
    enabled_[-severity].store(severity >= level, std::memory_order_relaxed);
  }
}

bool LocalLogger::CopyLogFilePath(char16_t* buffer, std::size_t capacity) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const char16_t* directory = file_.GetOutputDirectory();
  // An unset or empty directory means output still goes to standard output, so there is no file
  // path to report.
  if (!directory || !*directory) return false;
  const char16_t* name = file_.GetFileName();
  // A null file name is joined as an empty one. The joined path is cut to the buffer's capacity.
  CopyCut(buffer, capacity, JoinPath(directory, name ? name : u""));
  return true;
}

void LocalLogger::WriteBanner() {
  char16_t process[261];
  uint32_t error = 0;
  // If the process name cannot be read, an Error line carrying the platform's error code is
  // written first, and the banner line still follows it.
  if (!platform::ProcessBaseName(process, std::size(process), &error)) {
    char16_t text[64];
    FormatTo(text, std::size(text), u"Unable to get process name (GLE=%d)", error);
    Message(NativeLogging::SeverityError, ToPublic(text));
  }
  char16_t banner[kBannerCapacity];
  // Two digits a part (1.2.3.4 as 01.02.03.04): readers of the log match the banner in that form.
  FormatTo(banner, kBannerCapacity, u"Licensing (%02d.%02d.%02d.%02d) as %s called from %s",
           kProjectVersionMajor, kProjectVersionMinor, kProjectVersionPatch, kProjectVersionTweak,
           kPlatformWord, static_cast<const char16_t*>(process));
  MarkBannerWritten();
  file_.WriteLine(u"Version", banner);
}

}  // namespace korvex
