// The cost of a diagnostic message, each case beside a baseline:
//   - a message at a disabled severity, against one plain virtual call;
//   - a line written to the diagnostic file, against fopen("a"), one line, fclose.
// Global operator new and delete are replaced here so that the library cases can report how many
// heap allocations one message makes ("allocs_per_msg"); it should be zero.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <random>
#include <string>
#include <system_error>

#include <tarnell/log_controls.h>
#include <tarnell/logger.h>

#include "baseline_logger.h"
#include "diagnostics/logging_testing.h"
#include "logging/log.h"

namespace {

std::atomic<std::uint64_t> g_allocations{0};

std::uint64_t Allocations() {
  return g_allocations.load(std::memory_order_relaxed);
}

}  // namespace

// Every other form of operator new (arrays, nothrow) ends in one of these two, and every form of
// operator delete in free(). They stay out of line: inlined into a caller, their malloc() and
// free() would look to the compiler like a mismatch with the caller's operator new and delete.
[[gnu::noinline]] void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

[[gnu::noinline]] void* operator new(std::size_t size, std::align_val_t alignment) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  const auto align = static_cast<std::size_t>(alignment);
  // aligned_alloc wants a size that is a multiple of the alignment.
  const std::size_t rounded = size == 0 ? align : (size + align - 1) / align * align;
  if (void* memory = std::aligned_alloc(align, rounded)) return memory;
  throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void* memory) noexcept {
  std::free(memory);
}
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
[[gnu::noinline]] void operator delete(void* memory, std::align_val_t) noexcept {
  std::free(memory);
}
[[gnu::noinline]] void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
  std::free(memory);
}

namespace {

constexpr const char16_t* kProduct = u"Korvex Designer";

// Heap allocations per iteration, counted over the timed loop only.
class AllocationCount {
 public:
  AllocationCount() : start_(Allocations()) {}
  void Report(benchmark::State& state) const {
    state.counters["allocs_per_msg"] = benchmark::Counter(
        static_cast<double>(Allocations() - start_), benchmark::Counter::kAvgIterations);
  }

 private:
  std::uint64_t start_;
};

// A directory of its own under the system's temporary directory, removed with its contents.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::random_device random;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    do {
      path_ = base / ("korvex-bench-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(path_));
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::uintmax_t SizeOf(const std::filesystem::path& file) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  return error ? 0 : size;
}

void BM_VirtualCallBaseline(benchmark::State& state) {
  NativeLogging::ILogger& checkOnly = korvex::bench::CheckOnlyLogger();
  int32_t sequence = 0;
  for (auto _ : state) {
    NativeLogging::ILogger* logger = &checkOnly;
    benchmark::DoNotOptimize(logger);  // the compiler no longer knows the dynamic type
    logger->DebugFormat(korvex::ToPublic(u"heartbeat %d for '%s'"), ++sequence, kProduct);
  }
}
BENCHMARK(BM_VirtualCallBaseline);

// The built-in logger with Info and above enabled, Debug not: the message is dropped.
void BM_DisabledDebugMessage(benchmark::State& state) {
  korvex::testing::ResetLogging();
  LicenseClient_SetLoggerOutputLevel(NativeLogging::SeverityInfo);
  int32_t sequence = 0;
  const AllocationCount allocations;
  for (auto _ : state) {
    korvex::log::Debug(u"heartbeat %d for '%s'", ++sequence, kProduct);
  }
  allocations.Report(state);
  korvex::testing::ResetLogging();
}
BENCHMARK(BM_DisabledDebugMessage);

// A line of about the length the library writes for the message below.
constexpr const char kBaselineLine[] =
    "12345:   7 [2024-05-14 09:41:27.318 ~3039]  Info:heartbeat 1234567 for 'Korvex Designer'\n";

void BM_FileLineBaseline(benchmark::State& state) {
  const ScratchDirectory directory;
  const std::string path = (directory.path() / "licmsg.log").string();
  for (auto _ : state) {
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (!file) {
      state.SkipWithError("cannot open the baseline file");
      break;
    }
    std::fputs(kBaselineLine, file);
    std::fclose(file);
  }
  state.counters["bytes_per_line"] = static_cast<double>(sizeof kBaselineLine - 1);
}
BENCHMARK(BM_FileLineBaseline);

// The built-in logger writing Info lines to "licmsg.log" in a scratch directory, with the
// severities from the argument upwards enabled. With Trace enabled, the file layer's own Debug
// messages ("log file opened", "log file closed") are formatted and then dropped on every line.
void BM_EnabledFileLine(benchmark::State& state) {
  const ScratchDirectory directory;
  korvex::testing::ResetLogging();
  LicenseClient_SetLoggerOutputLevel(static_cast<int32_t>(state.range(0)));
  const std::u16string directoryText = directory.path().u16string();
  if (LicenseClient_SetErrorLogPath(korvex::ToPublic(directoryText.c_str())) != 0) {
    state.SkipWithError("cannot place the diagnostic log");
    korvex::testing::ResetLogging();
    return;
  }
  const std::filesystem::path file = directory.path() / "licmsg.log";
  // The first line after the reset writes the banner and composes the file's path, once.
  korvex::log::Info(u"heartbeat %d for '%s'", 0, kProduct);
  const std::uintmax_t sizeBefore = SizeOf(file);

  int32_t sequence = 0;
  const AllocationCount allocations;
  for (auto _ : state) {
    korvex::log::Info(u"heartbeat %d for '%s'", ++sequence, kProduct);
  }
  allocations.Report(state);

  state.counters["bytes_per_line"] = benchmark::Counter(
      static_cast<double>(SizeOf(file) - sizeBefore), benchmark::Counter::kAvgIterations);
  // A fresh logger (nothing enabled) no longer points into the directory that is about to go.
  korvex::testing::ResetLogging();
}
BENCHMARK(BM_EnabledFileLine)
    ->ArgName("level")
    ->Arg(NativeLogging::SeverityInfo)
    ->Arg(NativeLogging::SeverityTrace);

}  // namespace

BENCHMARK_MAIN();
