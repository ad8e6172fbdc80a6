// Appends while the log transmitter claims the file by renaming it: a line goes either to the
// claimed file or to the file created afresh under the name, whole and exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/text.h"
#include "platform/file_claim.h"
#include "platform/services.h"
#include "support/capture_logger.h"
#include "support/temp_dir.h"
#include "util/local_log_handler.h"

namespace korvex {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;

constexpr int32_t kDebug = -4;

class HookedHandler : public LocalLogHandler {
 public:
  void BeforeOpen(const char16_t*) override { calls.push_back("before"); }
  void AfterClose(const char16_t*) override { calls.push_back("after"); }
  std::vector<std::string> calls;
};

// The file is opened, then claimed or removed by someone else, then the line is appended: POSIX
// finds the name moved on under the append lock and writes to a fresh file, with the hooks
// around the second open too; Windows refused the rename or removal while the file was open.
TEST(ClaimedLogTest, AFileTakenAwayAfterTheOpenGetsTheLineInAFreshFile) {
  enum class Taken { Claimed, Removed };
  for (const Taken taken : {Taken::Claimed, Taken::Removed}) {
    SCOPED_TRACE(taken == Taken::Claimed ? "claimed" : "removed");
    const TempDir dir;
    test::CaptureLogger logger;
    const fs::path log = dir.path() / "license.log";
    const fs::path spool = dir.path() / "spool-1.log";
    test::WriteFile(log, "earlier\r\n");
    HookedHandler handler;
    handler.SetDirectory(dir.Text().c_str());
    ASSERT_EQ(0, handler.Open(OpenKind::Append));

    bool wasTaken = false;
    if (taken == Taken::Claimed) {
      wasTaken =
          platform::ClaimFile(dir.Text("license.log").c_str(), dir.Text("spool-1.log").c_str())
              .result == platform::ClaimResult::Claimed;
    } else {
      std::error_code error;
      wasTaken = fs::remove(log, error);
    }
#if defined(_WIN32)
    EXPECT_FALSE(wasTaken);
#else
    EXPECT_TRUE(wasTaken);
#endif

    ASSERT_EQ(0, handler.AppendText(u"later\n", true));
    handler.Close();
    if (wasTaken) {
      EXPECT_EQ("later\r\n", ReadFile(log));
      EXPECT_EQ(taken == Taken::Claimed ? "earlier\r\n" : "", ReadFile(spool));
      EXPECT_EQ((std::vector<std::string>{"before", "after", "before", "after"}), handler.calls);
      std::u16string message =
          u"log file renamed or removed since it was opened, opening it again '";
      message += dir.Text("license.log");
      message += u"'";
      EXPECT_TRUE(logger.Contains(kDebug, message));
    } else {
      EXPECT_EQ("earlier\r\nlater\r\n", ReadFile(log));
      EXPECT_FALSE(fs::exists(spool));
      EXPECT_EQ((std::vector<std::string>{"before", "after"}), handler.calls);
    }
    EXPECT_EQ(static_cast<int32_t>(ReadFile(log).size()), handler.Size());
  }
}

// Windows: while a rename has the file open, a writer's open fails and is tried again. A writer
// about to try again keeps the next claim from starting (and waits for the current one to end),
// so that its next open succeeds however the threads are scheduled.
std::atomic<int> g_retrying{0};
std::atomic<bool> g_claiming{false};
thread_local bool t_retrying = false;

void PauseUntilNoClaim(uint32_t) {
  if (!t_retrying) {
    t_retrying = true;
    ++g_retrying;
  }
  while (g_claiming)
    std::this_thread::yield();
}

class StressHandler : public LocalLogHandler {
 public:
  void AfterClose(const char16_t*) override {
    if (!t_retrying) return;
    t_retrying = false;
    --g_retrying;
  }
};

platform::ClaimOutcome ClaimWhenNoWriterRetries(const std::u16string& from,
                                                const std::u16string& to) {
  while (g_retrying > 0)
    std::this_thread::yield();
  g_claiming = true;
  const platform::ClaimOutcome outcome = platform::ClaimFile(from.c_str(), to.c_str());
  g_claiming = false;
  return outcome;
}

// Writers in several threads append numbered lines while the main thread claims the log again
// and again: every line is found whole, exactly once, in the spools or the log. Every kStage
// lines a writer waits for one more claim, so that claims fall amid the appends whatever the
// scheduler does; which append meets which claim is left to it, and the outcome must not depend
// on that.
TEST(ClaimedLogTest, ClaimsAmidConcurrentAppendsLoseAndDoubleNoLine) {
  const platform::testing::ScopedServices pauses(
      [](platform::Services& s) { s.pause = &PauseUntilNoClaim; });
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  constexpr int kStage = 40;
  const TempDir dir;
  const auto lineOf = [](int thread, int number) {
    // Long enough that a torn line would show.
    std::string line = "T";
    line += std::to_string(thread);
    line += "N";
    line += std::to_string(number);
    line += "|";
    line.append(300, static_cast<char>('a' + thread));
    return line;
  };

  // A writer waits only after lines of its own went into the log since the last claim, so the
  // next claim always finds a file.
  std::atomic<int> claims{0};
  std::atomic<bool> stop{false};
  std::atomic<int> finished{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        if (i > 0 && i % kStage == 0) {
          while (claims < i / kStage && !stop)
            std::this_thread::yield();
        }
        StressHandler handler;
        handler.SetDirectory(dir.Text().c_str());
        EXPECT_EQ(0, handler.AppendText(Utf8ToUtf16(lineOf(t, i) + "\n").c_str(), false));
      }
      ++finished;
    });
  }

  std::vector<std::pair<std::u16string, std::string>> spools;  // path, content when claimed
  while (finished < kThreads) {
    std::string spoolName = "spool-";
    spoolName += std::to_string(claims);
    spoolName += ".log";
    const std::u16string spool = dir.Text(spoolName);
    const platform::ClaimOutcome outcome = ClaimWhenNoWriterRetries(dir.Text("license.log"), spool);
    if (outcome.result == platform::ClaimResult::Claimed) {
      // What the transmitter would deliver: nothing may land in it afterwards.
      spools.emplace_back(spool, ReadFile(fs::path(spool)));
      ++claims;
    } else if (outcome.result == platform::ClaimResult::Failed) {
      ADD_FAILURE() << "claim failed, error " << outcome.error;
      stop = true;
      break;
    } else {
      std::this_thread::yield();  // Missing or Busy: the writers are still at work
    }
  }
  for (std::thread& writer : writers)
    writer.join();
  EXPECT_GE(claims, kLines / kStage - 1);

  std::map<std::string, int> seen;
  const auto count = [&](const std::string& name, const std::string& content) {
    std::size_t start = 0;
    while (start < content.size()) {
      const std::size_t end = content.find("\r\n", start);
      if (end == std::string::npos) {
        ADD_FAILURE() << name << ": a line without its end";
        return;
      }
      ++seen[content.substr(start, end - start)];
      start = end + 2;
    }
  };
  for (const auto& [path, content] : spools) {
    EXPECT_TRUE(content == ReadFile(fs::path(path))) << "a line landed in a claimed file";
    count(Utf16ToUtf8(path), content);
  }
  count("license.log", ReadFile(dir.path() / "license.log"));
  std::map<std::string, int> expected;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kLines; ++i)
      expected[lineOf(t, i)] = 1;
  }
  EXPECT_EQ(expected.size(), seen.size());
  EXPECT_TRUE(expected == seen) << "a line lost, doubled or torn";
}

}  // namespace
}  // namespace korvex
