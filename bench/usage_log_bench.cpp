// The usage log, each library case beside a baseline:
//   - AddRecordToLog (one record to the shadow copy and to the usage log), against appending the
//     same two lines with fopen("a"), fputs, fclose, twice;
//   - LicenseClient_GetLastProductsRun on usage logs of heartbeat lines, one where the periods of
//     each run touch and merge and one where no line merges, against reading the same file and
//     splitting its lines, and that with each line converted to UTF-16; at a quarter, half, three
//     quarters and all of the 2,560,000 bytes that are read back, so that the growth can be seen;
//   - the peak heap memory of one call on the full-size logs.
// Global operator new and delete are replaced here with versions that keep the live heap bytes
// and their peak (peak_heap_MB); see the counting functions below.
//
// The configuration store and the usage-log directory both live in the scratch directory of
// bench_environment.h.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <tarnell/usage_log.h>

#include "base/text.h"
#include "base/wide.h"
#include "bench_environment.h"
#include "metering/time_text.h"
#include "metering/usage_log_files.h"
#include "metering/usage_record.h"

namespace {

// Live heap bytes (as malloc_usable_size reports them) and their peak since the last reset.
std::atomic<std::int64_t> g_liveBytes{0};
std::atomic<std::int64_t> g_peakBytes{0};

void CountAllocation(void* memory) {
  const auto size = static_cast<std::int64_t>(malloc_usable_size(memory));
  const std::int64_t live = g_liveBytes.fetch_add(size, std::memory_order_relaxed) + size;
  std::int64_t peak = g_peakBytes.load(std::memory_order_relaxed);
  while (live > peak && !g_peakBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
}

void CountRelease(void* memory) {
  if (memory) {
    g_liveBytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(memory)),
                          std::memory_order_relaxed);
  }
}

void ResetPeak() {
  g_peakBytes.store(g_liveBytes.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

}  // namespace

// Every other form of operator new (arrays, nothrow) ends in one of these two, and every form of
// operator delete in the four below. They stay out of line: inlined into a caller, their malloc()
// and free() would look to the compiler like a mismatch with the caller's operator new and delete.
[[gnu::noinline]] void* operator new(std::size_t size) {
  if (void* memory = std::malloc(size == 0 ? 1 : size)) {
    CountAllocation(memory);
    return memory;
  }
  throw std::bad_alloc();
}

[[gnu::noinline]] void* operator new(std::size_t size, std::align_val_t alignment) {
  const auto align = static_cast<std::size_t>(alignment);
  // aligned_alloc wants a size that is a multiple of the alignment.
  const std::size_t rounded = size == 0 ? align : (size + align - 1) / align * align;
  if (void* memory = std::aligned_alloc(align, rounded)) {
    CountAllocation(memory);
    return memory;
  }
  throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete(void* memory) noexcept {
  CountRelease(memory);
  std::free(memory);
}
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept {
  CountRelease(memory);
  std::free(memory);
}
[[gnu::noinline]] void operator delete(void* memory, std::align_val_t) noexcept {
  CountRelease(memory);
  std::free(memory);
}
[[gnu::noinline]] void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
  CountRelease(memory);
  std::free(memory);
}

namespace {

namespace fs = std::filesystem;
using bench::SizeOf;
using bench::UseLogDirectory;

constexpr int kUsers = 20;
constexpr int kProducts = 5;
// A heartbeat period, and the gap between periods in the log where nothing merges (more than the
// 2-minute tolerance).
constexpr std::int64_t kPeriodSeconds = 300;
constexpr std::int64_t kGapSeconds = 600;
// Wide enough that every generated record counts as recent.
constexpr std::int32_t kRecentMinutes = 10 * 365 * 24 * 60;

// A heartbeat record of one user and one product. All fields have a fixed width, so every line
// has the same length; `processId` (ignored by merges and grouping) has 4 or 5 digits to make up
// the exact file size.
korvex::UsageRecord Heartbeat(int user, int product, std::int64_t start, std::int64_t end,
                              std::uint32_t processId) {
  char16_t userName[32];
  char16_t userSid[48];
  const std::string userText = "PC01\\user" + std::to_string(10 + user);
  const std::string sidText = "S-1-5-21-1000-2000-3000-" + std::to_string(1100 + user);
  korvex::CopyCut(userName, korvex::Utf8ToUtf16(userText));
  korvex::CopyCut(userSid, korvex::Utf8ToUtf16(sidText));
  korvex::UsageRecord r;
  r.SetIdentity(u"PC01.example", u"S-1-5-21-1000-2000-3000", userName, userSid);
  r.productID = 10001 + product;
  korvex::CopyCut(r.Version, u"8.11.7");
  korvex::CopyCut(r.ActKey, u"SITE-42");
  korvex::CopyCut(r.ServerName, u"licensing.example");
  r.SetFeatureString(u"PRO|NET");
  korvex::CopyCut(r.ClientAttributes, u"osver=10.0.0.0;arch=1;locale=1033");
  r.processID = processId;
  r.startTime = start;
  r.endTime = end;
  r.Validate();
  return r;
}

// The record's line as AddRecordToLog writes it, with its CR LF.
std::string FileLine(const korvex::UsageRecord& r) {
  char16_t line[korvex::kLogLineCapacity];
  if (r.ToLogLine(line, korvex::kLogLineCapacity) != 0) return {};
  return korvex::Utf16ToUtf8(line) + "\r\n";
}

enum class LogKind : int { Merging = 0, NoMerge = 1 };

struct GeneratedLog {
  fs::path directory;  // holds "license.log"
  std::uintmax_t bytes = 0;
  std::size_t lines = 0;
};

// A usage log of exactly `bytes` bytes: heartbeat lines of 20 users x 5 products in turn, the
// last one ending a minute ago. In the merging log each run's periods follow each other without a
// gap; in the other, periods are 10 minutes apart, so no line merges. Made once per kind and size.
const GeneratedLog& UsageLogFile(LogKind kind, std::size_t bytes) {
  static std::map<std::pair<int, std::size_t>, GeneratedLog> made;
  const auto key = std::make_pair(static_cast<int>(kind), bytes);
  if (const auto found = made.find(key); found != made.end()) return found->second;

  const std::size_t lineBytes = FileLine(Heartbeat(0, 0, 1700000000, 1700000300, 1000)).size();
  const std::size_t lines = bytes / lineBytes;
  const std::size_t longer = bytes - lines * lineBytes;  // lines with a 5-digit process id
  const std::size_t rounds = (lines + kUsers * kProducts - 1) / (kUsers * kProducts);
  const std::int64_t step = kPeriodSeconds + (kind == LogKind::NoMerge ? kGapSeconds : 0);
  const std::int64_t first =
      korvex::CurrentUnixTime() - 60 - static_cast<std::int64_t>(rounds) * step;

  GeneratedLog log;
  log.directory = bench::Scratch() /
                  ("log-" + std::to_string(static_cast<int>(kind)) + "-" + std::to_string(bytes));
  fs::create_directories(log.directory);
  std::string text;
  text.reserve(bytes);
  for (std::size_t i = 0; i < lines; ++i) {
    const auto slot = static_cast<int>(i % (kUsers * kProducts));
    const auto round = static_cast<std::int64_t>(i / (kUsers * kProducts));
    const std::int64_t start = first + round * step;
    const std::uint32_t processId = i < longer ? 10000 : 1000;
    text += FileLine(
        Heartbeat(slot / kProducts, slot % kProducts, start, start + kPeriodSeconds, processId));
  }
  std::FILE* file = std::fopen((log.directory / "license.log").string().c_str(), "wb");
  if (file) {
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
  log.bytes = SizeOf(log.directory / "license.log");
  log.lines = lines;
  return made.emplace(key, std::move(log)).first->second;
}

// Makes the log, checks its size and points the usage-log directory at it.
const GeneratedLog* PrepareLog(benchmark::State& state, LogKind kind) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  const GeneratedLog& log = UsageLogFile(kind, bytes);
  if (log.bytes != bytes) {
    state.SkipWithError("cannot write the usage log of that size");
    return nullptr;
  }
  UseLogDirectory(log.directory);
  return &log;
}

// ---- Appending one record ----

void BM_AppendTwoLinesBaseline(benchmark::State& state) {
  const fs::path directory = bench::Scratch() / "append-baseline";
  fs::create_directories(directory);
  const std::string shadow = (directory / "licbkup.log").string();
  const std::string usage = (directory / "license.log").string();
  const std::string line = FileLine(Heartbeat(3, 2, 1700000000, 1700000300, 4242));
  for (auto _ : state) {
    for (const std::string* path : {&shadow, &usage}) {
      std::FILE* file = std::fopen(path->c_str(), "a");
      if (!file) {
        state.SkipWithError("cannot open the baseline file");
        return;
      }
      std::fputs(line.c_str(), file);
      std::fclose(file);
    }
  }
  state.counters["bytes_per_record"] = static_cast<double>(2 * line.size());
  fs::remove_all(directory);
}
BENCHMARK(BM_AppendTwoLinesBaseline);

// AddRecordToLog with the default size threshold (51,200 bytes): the shadow copy passes it after
// about 250 records, so from then on every record also requests log delivery (a flag).
void BM_AddRecordToLog(benchmark::State& state) {
  const fs::path directory = bench::Scratch() / "append-library";
  UseLogDirectory(directory);
  korvex::UsageRecord record = Heartbeat(3, 2, 1700000000, 1700000300, 4242);
  // The first record registers the directory for log delivery and runs the date rule.
  korvex::AddRecordToLog(record);
  const std::uintmax_t before =
      SizeOf(directory / "licbkup.log") + SizeOf(directory / "license.log");
  for (auto _ : state) {
    if (korvex::AddRecordToLog(record) != 0) {
      state.SkipWithError("AddRecordToLog failed");
      break;
    }
  }
  const std::uintmax_t after =
      SizeOf(directory / "licbkup.log") + SizeOf(directory / "license.log");
  state.counters["bytes_per_record"] =
      benchmark::Counter(static_cast<double>(after - before), benchmark::Counter::kAvgIterations);
  bench::RemoveDirectory(directory);
}
BENCHMARK(BM_AddRecordToLog);

// ---- Loading the usage log ----

// Reads the file in 64 KiB chunks and hands each line (its bytes copied into one reused string,
// as the loader does) to `perLine`; parses nothing. One iteration per pass over the file.
template <class PerLine>
void ReadAndSplit(benchmark::State& state, PerLine&& perLine) {
  const GeneratedLog* log = PrepareLog(state, LogKind::Merging);
  if (!log) return;
  const std::string path = (log->directory / "license.log").string();
  std::vector<char> chunk(65536);
  std::string line;
  std::size_t lines = 0;
  for (auto _ : state) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
      state.SkipWithError("cannot open the usage log");
      return;
    }
    lines = 0;
    line.clear();
    for (;;) {
      const std::size_t count = std::fread(chunk.data(), 1, chunk.size(), file);
      if (count == 0) break;
      const char* at = chunk.data();
      const char* end = at + count;
      while (at < end) {
        const void* lineFeed = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
        const char* stop = lineFeed ? static_cast<const char*>(lineFeed) + 1 : end;
        line.append(at, stop);
        at = stop;
        if (lineFeed) {
          perLine(line);
          ++lines;
          line.clear();
        }
      }
    }
    std::fclose(file);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * log->bytes));
  state.counters["lines"] = static_cast<double>(lines);
}

void BM_ReadAndSplitBaseline(benchmark::State& state) {
  ReadAndSplit(state, [](const std::string& line) { benchmark::DoNotOptimize(line.data()); });
}

// The same, and each line converted from UTF-8 to UTF-16 into one reused buffer, as every line
// must be before it can be parsed.
void BM_ReadSplitDecodeBaseline(benchmark::State& state) {
  std::u16string text;
  ReadAndSplit(state, [&text](const std::string& line) {
    korvex::Utf8ToUtf16(line, text);
    benchmark::DoNotOptimize(text.data());
  });
}

void GetLastProductsRun(benchmark::State& state, LogKind kind) {
  const GeneratedLog* log = PrepareLog(state, kind);
  if (!log) return;
  int32_t entries = 0;
  for (auto _ : state) {
    LicenseClientProductRunList* runs = nullptr;
    if (LicenseClient_GetLastProductsRun(kRecentMinutes, &runs) != 0) {
      state.SkipWithError("LicenseClient_GetLastProductsRun failed");
      break;
    }
    entries = runs ? runs->count : 0;
    LicenseClient_FreeProductRunList(&runs);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * log->bytes));
  state.counters["lines"] = static_cast<double>(log->lines);
  state.counters["entries"] = entries;
}

// Every run's heartbeats merge: 100 entries come back.
void BM_GetLastProductsRunMerging(benchmark::State& state) {
  GetLastProductsRun(state, LogKind::Merging);
}

// No line merges: one entry per line comes back.
void BM_GetLastProductsRunNoMerge(benchmark::State& state) {
  GetLastProductsRun(state, LogKind::NoMerge);
}

void LogSizes(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgName("bytes")->Arg(640000)->Arg(1280000)->Arg(1920000)->Arg(2560000);
  benchmark->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_ReadAndSplitBaseline)->Apply(LogSizes);
BENCHMARK(BM_ReadSplitDecodeBaseline)->Apply(LogSizes);
BENCHMARK(BM_GetLastProductsRunMerging)->Apply(LogSizes);
BENCHMARK(BM_GetLastProductsRunNoMerge)->Apply(LogSizes);

// One call on the full-size log, run once: the peak of the live heap bytes during the call,
// above what was live before it.
void BM_PeakMemory(benchmark::State& state) {
  const auto kind = static_cast<LogKind>(state.range(1));
  const GeneratedLog* log = PrepareLog(state, kind);
  if (!log) return;
  std::int64_t peak = 0;
  for (auto _ : state) {
    LicenseClientProductRunList* runs = nullptr;
    const std::int64_t before = g_liveBytes.load(std::memory_order_relaxed);
    ResetPeak();
    const int32_t result = LicenseClient_GetLastProductsRun(kRecentMinutes, &runs);
    peak = g_peakBytes.load(std::memory_order_relaxed) - before;
    LicenseClient_FreeProductRunList(&runs);
    if (result != 0) state.SkipWithError("LicenseClient_GetLastProductsRun failed");
  }
  state.counters["peak_heap_MB"] = static_cast<double>(peak) / 1e6;
  state.counters["peak_per_file_byte"] =
      static_cast<double>(peak) / static_cast<double>(log->bytes);
  state.counters["record_bytes"] = static_cast<double>(sizeof(korvex::UsageRecord));
}
BENCHMARK(BM_PeakMemory)
    ->ArgNames({"bytes", "no_merge"})
    ->Args({2560000, 0})
    ->Args({2560000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
