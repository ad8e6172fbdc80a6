// The guard every export and every host-facing member runs its body in: an exception of any kind
// ends as one Error line and the failure answer, and nothing escapes, not even when the logger
// itself throws.
#include "util/export_guard.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/text.h"
#include "diagnostics/logging_testing.h"
#include "logging/current_logger.h"
#include "support/capture_logger.h"

namespace korvex {
namespace {

// Severity under which CaptureLogger files the Error line that the guard writes.
constexpr int32_t kError = -1;

// The logged line is "exception in", the guarded name, then the exception's what() text, or
// "unknown exception" for a thrown value that is no std::exception; the answer is the failure
// value passed in, here -9.
TEST(ExportGuardTest, AnExceptionIsLoggedOnceAndAnsweredWithTheFailure) {
  const struct {
    const char* what;
    std::function<int32_t()> body;
    std::u16string line;
  } cases[] = {
      {"allocation", []() -> int32_t { throw std::bad_alloc(); },
       u"exception in Probe: std::bad_alloc"},
      {"standard", []() -> int32_t { throw std::runtime_error("disk on fire"); },
       u"exception in Probe: disk on fire"},
      {"not standard", []() -> int32_t { throw 7; }, u"exception in Probe: unknown exception"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::CaptureLogger log;
    EXPECT_EQ(-9, Guarded(u"Probe", -9, c.body));
    // Exactly one message of any severity, so the guard neither logs twice nor adds lines at other
    // severities.
    EXPECT_EQ(1u, log.Messages().size());
    EXPECT_EQ(std::vector<std::u16string>{c.line}, log.Texts(kError));
  }
  test::CaptureLogger log;
  // Without an exception the body's own value is returned and nothing is logged.
  EXPECT_EQ(5, Guarded(u"Probe", -9, [] { return 5; }));
  EXPECT_TRUE(log.Messages().empty());
}

TEST(ExportGuardTest, TheFailureAnswerIsMadeOnlyAfterAnException) {
  test::CaptureLogger log;
  char16_t buffer[8] = u"partial";
  int undone = 0;
  // The fallback counts its calls and clears the buffer, so the test sees whether it ran and what
  // it changed.
  const auto undo = [&]() noexcept {
    ++undone;
    buffer[0] = u'\0';
    return static_cast<char16_t*>(nullptr);
  };
  EXPECT_EQ(buffer, GuardedOr(
                        u"Probe", [&] { return buffer; }, undo));
  // On success the fallback never runs and the buffer keeps what the body left.
  EXPECT_EQ(0, undone);
  EXPECT_EQ(std::u16string(u"partial"), buffer);

  EXPECT_EQ(nullptr, GuardedOr(
                         u"Probe", [&]() -> char16_t* { throw std::bad_alloc(); }, undo));
  // After an exception the fallback runs exactly once, and its null result becomes the answer.
  EXPECT_EQ(1, undone);
  EXPECT_EQ(std::u16string(), buffer);
}

// A host logger that throws from every operation.
class ThrowingLogger final : public NativeLogging::ILogger {
 public:
  // Every member throws, so the guard's own attempt to log the exception throws a second time
  // inside its handler.
  bool IsSeverityEnabled(int32_t) override { throw std::bad_alloc(); }
  void Message(const void*, int32_t, const LC_WCHAR*) override { throw std::bad_alloc(); }
  void Message(int32_t, const LC_WCHAR*) override { throw std::bad_alloc(); }
  void MessageFormat(const void*, int32_t, const LC_WCHAR*, ...) override {
    throw std::bad_alloc();
  }
  void MessageFormat(int32_t, const LC_WCHAR*, ...) override { throw std::bad_alloc(); }
  void MessageFormatList(const void*, int32_t, const LC_WCHAR*, va_list) override {
    throw std::bad_alloc();
  }
  void MessageFormatList(int32_t, const LC_WCHAR*, va_list) override { throw std::bad_alloc(); }
  void Fatal(const LC_WCHAR*) override { throw std::bad_alloc(); }
  void FatalFormat(const LC_WCHAR*, ...) override { throw std::bad_alloc(); }
  void Error(const LC_WCHAR*) override { throw std::bad_alloc(); }
  void ErrorFormat(const LC_WCHAR*, ...) override { throw std::bad_alloc(); }
  void Warning(const LC_WCHAR*) override { throw std::bad_alloc(); }
  void WarningFormat(const LC_WCHAR*, ...) override { throw std::bad_alloc(); }
  void Info(const LC_WCHAR*) override { throw std::bad_alloc(); }
  void InfoFormat(const LC_WCHAR*, ...) override { throw std::bad_alloc(); }
  void Debug(const LC_WCHAR*) override { throw std::bad_alloc(); }
  void DebugFormat(const LC_WCHAR*, ...) override { throw std::bad_alloc(); }
  void Trace(const LC_WCHAR*) override { throw std::bad_alloc(); }
  void TraceFormat(const LC_WCHAR*, ...) override { throw std::bad_alloc(); }
};

TEST(ExportGuardTest, NothingEscapesWhenTheLoggerThrowsToo) {
  ThrowingLogger logger;
  // From here on, any logging in the process goes to the throwing logger until logging is reset.
  InstallLogger(&logger);
  // Were anything to escape, the guard's noexcept would end the process here.
  EXPECT_EQ(-9, Guarded(u"Probe", -9, []() -> int32_t { throw std::runtime_error("first"); }));
  bool ran = false;
  // The overload without a failure value, for a body that returns nothing; it must contain both
  // the body's exception and the logger's.
  Guarded(u"Probe", [&] {
    ran = true;
    throw 1;
  });
  EXPECT_TRUE(ran);
  // Removes the throwing logger so that later tests log normally.
  testing::ResetLogging();
}

}  // namespace
}  // namespace korvex
