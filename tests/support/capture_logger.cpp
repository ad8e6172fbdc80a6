/*
 * Captures log messages in memory for tests. The constructor installs the object as the current
 * logger, and the destructor resets logging. Each message is stored with its severity under a
 * mutex; the formatted variants format into a local buffer first and then take the plain Message
 * path. Readers receive a copy of the list taken under the lock, so Texts and Contains filter
 * without holding it.
 */
#include "support/capture_logger.h"

#include <cstdarg>

#include "base/wide.h"
#include "base/wide_format.h"
#include "diagnostics/logging_testing.h"
#include "logging/current_logger.h"

namespace korvex::test {

CaptureLogger::CaptureLogger() {
  InstallLogger(this);
}

CaptureLogger::~CaptureLogger() {
  testing::ResetLogging();
}

std::vector<CapturedMessage> CaptureLogger::Messages() {
  std::lock_guard<std::mutex> guard(lock_);
  return messages_;
}

// Keeps the order of arrival. For example, Texts(-1) returns the messages logged at the Error
// level, using the severities defined below.
std::vector<std::u16string> CaptureLogger::Texts(int32_t severity) {
  std::vector<std::u16string> texts;
  for (const CapturedMessage& m : Messages()) {
    if (m.severity == severity) texts.push_back(m.text);
  }
  return texts;
}

bool CaptureLogger::Contains(int32_t severity, const std::u16string& text) {
  for (const CapturedMessage& m : Messages()) {
    if (m.severity == severity && m.text == text) return true;
  }
  return false;
}

void CaptureLogger::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  messages_.clear();
}

// Ignores the first argument, so both overloads store the same entry.
void CaptureLogger::Message(const void*, int32_t severity, const LC_WCHAR* text) {
  Message(severity, text);
}

void CaptureLogger::Message(int32_t severity, const LC_WCHAR* text) {
  std::lock_guard<std::mutex> guard(lock_);
  messages_.push_back({severity, FromPublic(text)});
}

void CaptureLogger::MessageFormatList(const void*, int32_t severity, const LC_WCHAR* format,
                                      va_list args) {
  MessageFormatList(severity, format, args);
}

void CaptureLogger::MessageFormatList(int32_t severity, const LC_WCHAR* format, va_list args) {
  // Formats the text into a fixed buffer of 4096 char16_t units, which is then converted and
  // stored.
  char16_t text[4096];
  FormatWideV(text, 4096, FromPublic(format), args);
  Message(severity, ToPublic(text));
}

void CaptureLogger::MessageFormat(const void*, int32_t severity, const LC_WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  MessageFormatList(severity, format, args);
  va_end(args);
}

void CaptureLogger::MessageFormat(int32_t severity, const LC_WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  MessageFormatList(severity, format, args);
  va_end(args);
}

// Defines each level's Format method, which forwards its variadic arguments with a fixed severity.
#define KORVEX_CAPTURE_LEVEL(Name, severity)                      \
  void CaptureLogger::Name##Format(const LC_WCHAR* format, ...) { \
    va_list args;                                                 \
    va_start(args, format);                                       \
    MessageFormatList(severity, format, args);                    \
    va_end(args);                                                 \
  }

// Severities fall from 0 for Fatal to -5 for Trace; Texts and Contains match against these
// numbers.
KORVEX_CAPTURE_LEVEL(Fatal, 0)
KORVEX_CAPTURE_LEVEL(Error, -1)
KORVEX_CAPTURE_LEVEL(Warning, -2)
KORVEX_CAPTURE_LEVEL(Info, -3)
KORVEX_CAPTURE_LEVEL(Debug, -4)
KORVEX_CAPTURE_LEVEL(Trace, -5)

#undef KORVEX_CAPTURE_LEVEL

}  // namespace korvex::test
