// One appender of the delivery crash test: appends its records to a usage log with the library's
// AddRecordToLog, as a host would, and writes the lines it expects them to have into a file of
// its own, one a line, for the test to compare with what the service received.
//   delivery_appender <log directory> <index> <records> <server> <lines file> <gate directory>
// Record n waits until the gate directory holds "run-<k>" for the transmitter run k its place in
// the sequence asks for (or "open"), so that the appends spread over the transmitter's runs
// rather than all landing before the first one.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "base/text.h"
#include "diagnostics/built_in_logger.h"
#include "metering/log_directory.h"
#include "metering/log_line.h"
#include "metering/usage_log_files.h"
#include "metering/valid_record.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;

// The transmitter runs the appends are spread over; the test knows the same number.
constexpr int kGatedRuns = 20;
// Base of the records' start times (2027-01-15).
constexpr int64_t kBaseTime = 1800000000;
// An appender left behind by a test that died does not wait for ever.
constexpr auto kLongestGateWait = std::chrono::minutes(5);

std::optional<long> Number(const char* text) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || value < 0) return std::nullopt;
  return value;
}

void WaitForGate(const fs::path& gates, int run) {
  const auto giveUp = std::chrono::steady_clock::now() + kLongestGateWait;
  const fs::path wanted = gates / ("run-" + std::to_string(run));
  const fs::path open = gates / "open";
  std::error_code ignored;
  while (!fs::exists(wanted, ignored) && !fs::exists(open, ignored) &&
         std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// A record no other appender or number shares: its own user, product and time. Five usage lists
// per appender, so that a run sends several requests.
korvex::UsageRecord NumberedRecord(long index, long number, const std::u16string& server) {
  const int64_t start = kBaseTime + index * 10000 + number * 600;
  const std::u16string user = korvex::Utf8ToUtf16("appender-" + std::to_string(index));
  const std::u16string userSid =
      korvex::Utf8ToUtf16("S-1-5-21-1-2-3-" + std::to_string(1000 + index));
  korvex::UsageRecord record;
  record.SetIdentity(u"PC1.example", u"S-1-5-21-1-2-3", user.c_str(), userSid.c_str());
  record.productID = static_cast<int32_t>(5000 + index);
  korvex::CopyCut(record.Version, u"8.11.7");
  korvex::CopyCut(record.ActKey, u"SITE-42");
  korvex::CopyCut(record.ServerName, server.c_str());
  record.SetFeatureString(korvex::Utf8ToUtf16("LIST" + std::to_string(number % 5)).c_str());
  korvex::CopyCut(record.ClientAttributes, u"osver=10.0.0.0;arch=1;locale=1033");
  record.processID = korvex::platform::CurrentProcessId();
  record.startTime = start;
  record.endTime = start + 300;
  return record;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr,
                 "usage: delivery_appender <log directory> <index> <records> <server> "
                 "<lines file> <gate directory>\n");
    return 2;
  }
  const std::optional<long> index = Number(argv[2]);
  const std::optional<long> records = Number(argv[3]);
  if (!index || !records || *records == 0) {
    std::fprintf(stderr, "delivery_appender: bad index or count\n");
    return 2;
  }
  // Diagnostics as a host has them (QD_LMDEBUGLOGFILE, QD_LMDEBUGLOGLEVEL).
  korvex::SetUpBuiltInLogger();
  const std::u16string server = korvex::Utf8ToUtf16(argv[4]);
  korvex::SetLogDirectory(korvex::Utf8ToUtf16(argv[1]).c_str());
  std::ofstream lines(argv[5], std::ios::binary | std::ios::trunc);
  for (long n = 0; n < *records; ++n) {
    WaitForGate(argv[6], static_cast<int>(n * kGatedRuns / *records));
    const std::optional<korvex::ValidRecord> valid =
        korvex::ValidRecord::Check(NumberedRecord(*index, n, server));
    if (!valid) {
      std::fprintf(stderr, "delivery_appender: record %ld is not valid\n", n);
      return 1;
    }
    // The line as the library composes it, from the record and the defaults it reads for it.
    char16_t line[korvex::kLogLineCapacity];
    if (korvex::FormatLogLine(*valid, korvex::ReadWrittenDefaults(valid->get()), line,
                              korvex::kLogLineCapacity) != 0) {
      std::fprintf(stderr, "delivery_appender: record %ld has no line\n", n);
      return 1;
    }
    if (const int32_t added = korvex::AddRecordToLog(*valid); added != 0) {
      std::fprintf(stderr, "delivery_appender: record %ld not appended (%d)\n", n, added);
      return 1;
    }
    lines << korvex::Utf16ToUtf8(line) << '\n';
  }
  lines.flush();
  return lines ? 0 : 1;
}
