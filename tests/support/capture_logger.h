// A host logger for tests: records every message it receives, formatted, with its severity.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <tarnell/logger.h>

namespace korvex::test {

struct CapturedMessage {
  int32_t severity;
  std::u16string text;
};

class CaptureLogger final : public NativeLogging::ILogger {
 public:
  // Installs itself as the current logger; the destructor restores a fresh built-in logger.
  CaptureLogger();
  ~CaptureLogger();

  std::vector<CapturedMessage> Messages();
  // The texts of the messages at a severity, in order.
  std::vector<std::u16string> Texts(int32_t severity);
  bool Contains(int32_t severity, const std::u16string& text);
  void Clear();

  bool IsSeverityEnabled(int32_t) override { return true; }
  void Message(const void*, int32_t severity, const LC_WCHAR* text) override;
  void Message(int32_t severity, const LC_WCHAR* text) override;
  void MessageFormat(const void*, int32_t severity, const LC_WCHAR* format, ...) override;
  void MessageFormat(int32_t severity, const LC_WCHAR* format, ...) override;
  void MessageFormatList(const void*, int32_t severity, const LC_WCHAR* format,
                         va_list args) override;
  void MessageFormatList(int32_t severity, const LC_WCHAR* format, va_list args) override;
  void Fatal(const LC_WCHAR* text) override { Message(0, text); }
  void FatalFormat(const LC_WCHAR* format, ...) override;
  void Error(const LC_WCHAR* text) override { Message(-1, text); }
  void ErrorFormat(const LC_WCHAR* format, ...) override;
  void Warning(const LC_WCHAR* text) override { Message(-2, text); }
  void WarningFormat(const LC_WCHAR* format, ...) override;
  void Info(const LC_WCHAR* text) override { Message(-3, text); }
  void InfoFormat(const LC_WCHAR* format, ...) override;
  void Debug(const LC_WCHAR* text) override { Message(-4, text); }
  void DebugFormat(const LC_WCHAR* format, ...) override;
  void Trace(const LC_WCHAR* text) override { Message(-5, text); }
  void TraceFormat(const LC_WCHAR* format, ...) override;

 private:
  std::mutex lock_;
  std::vector<CapturedMessage> messages_;
};

}  // namespace korvex::test
