// Several processes, each with several threads, appending usage records to one usage log at the
// same time: every record must arrive whole, exactly once, in both files.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/text.h"
#include "metering/log_delivery_testing.h"
#include "metering/log_directory.h"
#include "metering/log_directory_testing.h"
#include "metering/sample_record.h"
#include "metering/usage_log_files.h"
#include "metering/usage_record.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/process_start.h"
#include "platform/services.h"
#include "support/registry_sandbox.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

namespace korvex {
namespace {

namespace fs = std::filesystem;

// Each log file must hold 4 × 4 × 1000 = 16000 lines. Every process writes the same 4000 records,
// 1000 from each of its 4 threads.
constexpr int kProcesses = 4;
constexpr int kThreads = 4;
constexpr int kRecordsPerThread = 1000;
// The parent test passes its temporary directory to every child process through this variable. The
// child's command line carries only gtest filter flags.
constexpr const char* kDirectoryVariable = "KORVEX_TEST_APPEND_DIR";

// Which record this is: the thread and its count go into the feature string, the writing
// process is the record's own process id.
UsageRecord NumberedRecord(int thread, int number) {
  // Thread 2's record 17 gets the feature "T2N17". Every process produces the same 4000 feature
  // strings.
  std::ostringstream feature;
  feature << 'T' << thread << 'N' << number;
  // Record 17 runs from 1700000017 to 1700000077, since the end is start + 60.
  const int64_t start = 1700000000 + number;
  UsageRecord r = test::SampleRecord(1001, Utf8ToUtf16(feature.str()).c_str(), start, start + 60);
  // Each process writes identical features, so the process id is what lets the parent group lines
  // by writer.
  r.processID = platform::CurrentProcessId();
  return r;
}

// Runs in each child process started by the test below.
TEST(ConcurrentAppendProcess, DISABLED_Appender) {
  const std::optional<std::string> directory = test::GetEnvironment(kDirectoryVariable);
  // Running this test directly, without the variable set, fails here instead of writing into an
  // unknown directory.
  ASSERT_TRUE(directory);
  // The real pause between open attempts, as a host has it: writers wait for each other.
  const platform::testing::ScopedServices realPause(
      [](platform::Services& s) { s.pause = &platform::SleepMilliseconds; });
  // All threads of this process append into the directory set here.
  SetLogDirectory(Utf8ToUtf16(*directory).c_str());
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread captures its own t by value, so its features never overlap another thread's.
    threads.emplace_back([t] {
      for (int n = 0; n < kRecordsPerThread; ++n)
        EXPECT_EQ(0, AddRecordToLog(NumberedRecord(t, n))) << "thread " << t << " record " << n;
    });
  }
  // Joining before the test returns ensures every append has finished before the child process
  // exits.
  for (std::thread& thread : threads)
    thread.join();
}

std::u16string OwnPath() {
  char16_t path[4096];
  uint32_t error = 0;
  EXPECT_TRUE(platform::ModuleFileName(nullptr, path, std::size(path), &error)) << error;
  return path;
}

TEST(ConcurrentAppendTest, ProcessesAndThreadsAppendEveryRecordWholeAndOnce) {
  test::RegistrySandbox sandbox;
  test::TempDir dir;
  test::ScopedEnvironment directory(kDirectoryVariable, dir.path().string());

  // The returned path is started as the child program, so each child is this same test binary.
  const std::u16string self = OwnPath();
  // With this filter and the disabled-tests flag, a child runs only the Appender test.
  const std::vector<std::u16string> arguments = {
      u"metering_tests", u"--gtest_filter=ConcurrentAppendProcess.DISABLED_Appender",
      u"--gtest_also_run_disabled_tests"};
  std::vector<std::thread> starters;
  for (int p = 0; p < kProcesses; ++p) {
    starters.emplace_back([&] {
      uint32_t error = 0;
      EXPECT_TRUE(platform::StartProgram(self.c_str(), arguments, true, &error)) << error;
    });
  }
  // The log files are read only after every starter thread has returned from StartProgram.
  for (std::thread& starter : starters)
    starter.join();

  constexpr std::size_t kTotal = std::size_t{kProcesses} * kThreads * kRecordsPerThread;
  // This record serves only as the expected user SID for every line read back.
  const UsageRecord sample = NumberedRecord(0, 0);
  std::set<std::u16string> everyFeature;
  for (int t = 0; t < kThreads; ++t) {
    for (int n = 0; n < kRecordsPerThread; ++n)
      everyFeature.insert(NumberedRecord(t, n).FeatureString);
  }
  for (const char* name : {"license.log", "licbkup.log"}) {
    SCOPED_TRACE(name);
    // Called on the file before reading it.
    platform::SetNormal(test::ToText(dir.path() / name).c_str());
    std::istringstream text(test::ReadFile(dir.path() / name));
    std::map<uint32_t, std::multiset<std::u16string>> byProcess;
    std::size_t lines = 0;
    std::size_t unreadable = 0;
    // getline drops the newline, so it is appended again before the line is parsed.
    for (std::string line; std::getline(text, line);) {
      ++lines;
      UsageRecord read;
      // A torn or merged line fails to parse or is invalid. It is counted, and the loop goes on to
      // the next line.
      if (read.InitFromLogLine(Utf8ToUtf16(line + '\n')) != 0 || !read.IsValid) {
        ++unreadable;
        continue;
      }
      EXPECT_EQ(std::u16string_view(read.userSID), std::u16string_view(sample.userSID));
      byProcess[read.processID].insert(read.FeatureString);
    }
    // A split line or two lines run together move this count away from 16000.
    EXPECT_EQ(kTotal, lines);
    EXPECT_EQ(0u, unreadable);
    // Exactly four distinct process ids must appear, one per child.
    ASSERT_EQ(static_cast<std::size_t>(kProcesses), byProcess.size());
    for (const auto& [process, features] : byProcess) {
      // Set equality catches lost features. Once it holds, the size check below catches repeats,
      // because the multiset keeps duplicates.
      EXPECT_EQ(everyFeature, std::set<std::u16string>(features.begin(), features.end()))
          << "process " << process << " lost records";
      EXPECT_EQ(everyFeature.size(), features.size()) << "process " << process << " repeated";
    }
  }
}

}  // namespace
}  // namespace korvex
