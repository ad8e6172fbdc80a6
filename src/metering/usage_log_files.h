// The usage log "license.log" and its shadow copy "licbkup.log": appending records to both,
// the size rule that requests log delivery, and loading the usage log back into records.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "metering/line_defaults.h"
#include "metering/log_directory.h"
#include "metering/usage_record.h"
#include "metering/valid_record.h"
#include "util/local_log_handler.h"

namespace korvex {

inline constexpr const char16_t* kUsageLogName = u"license.log";
inline constexpr const char16_t* kShadowLogName = u"licbkup.log";

// Only the last this many bytes of the usage log are read back.
inline constexpr int64_t kMaxLoadBytes = 2560000;
// The longest line that is read, in bytes: a line the library writes has at most
// kLogLineCapacity - 1 UTF-16 characters of at most 4 bytes each in UTF-8, and CR LF. A longer
// line was never a record and is dropped without being held.
inline constexpr std::size_t kMaxLoadLineBytes = 4 * kLogLineCapacity + 2;
// The most UTF-16 characters of a loaded line that are parsed: a whole line of the library with
// its CR LF.
inline constexpr std::size_t kMaxLoadLineCharacters = kLogLineCapacity + 1;

// One line of the usage log, as its bytes with or without the line break: a valid record (into
// `record`), a line of a later generation (its text without the line break into `futureText` when
// given), or anything else (torn, damaged, blank, first generation).
enum class LogLineKind { Record, Future, Invalid };
LogLineKind ReadLogLine(std::string_view bytes, LineDefaults& defaults, UsageRecord& record,
                        std::u16string* futureText = nullptr);

// The same for a reader that needs a valid record's values only: true with them in `values`,
// which may point into `text` (the line converted, reused from line to line), `featureString` and
// `defaults`. The same messages as ReadLogLine.
bool ReadRecordValues(std::string_view bytes, LineDefaults& defaults, std::u16string& text,
                      std::u16string& featureString, RecordValues& values);

// The shadow copy: kept read-only, hidden and system between writes (on Windows), never named in
// messages. It lies in the usage log's directory.
class ShadowLogHandler : public LocalLogHandler {
 public:
  ShadowLogHandler() : LocalLogHandler(&GetLogDirectory) {}
  const char16_t* GetFileName() override;
  const char16_t* GetDirectoryArgument() override;
  void BeforeOpen(const char16_t* fullPath) override;
  void AfterClose(const char16_t* fullPath) override;
  bool IsVerbose() override;
};

// The usage log opened for reading; its stream stays open until the handler is destroyed.
class ReadOnlyLogHandler : public LocalLogHandler {
 public:
  ReadOnlyLogHandler();
  ~ReadOnlyLogHandler() override;

  const char16_t* GetFileName() override;
  const char16_t* GetDirectoryArgument() override;

  // Hands the valid records of the usage log's last kMaxLoadBytes bytes to `sink`, one at a
  // time in file order, and keeps the texts of lines of a later generation. 0, or 0x8000 when
  // the file cannot be opened or read from its start.
  int32_t Load(const std::function<void(const UsageRecord&)>& sink);
  // The same, appending the records to the list.
  int32_t Load(std::vector<UsageRecord>& records);
  const std::vector<std::u16string>& FutureLines() const { return futureLines_; }
  // Hands the bytes of each line of the last kMaxLoadBytes bytes (its line break included) that
  // Load would read to `perLine`, with the configured defaults read once for the file; keeps no
  // future lines. The same result as Load.
  int32_t LoadLines(const std::function<void(std::string_view, LineDefaults&)>& perLine);

 private:
  void HandleLine(std::string_view bytes, LineDefaults& defaults,
                  const std::function<void(const UsageRecord&)>& sink);

  std::vector<std::u16string> futureLines_;
};

// Appends the record to the shadow copy, then to the usage log, and requests log delivery when
// the shadow copy has grown past the threshold or the delivery date says so. 0, or the error of
// the first append that failed. The configured defaults of the line are read once per call.
int32_t AddRecordToLog(const ValidRecord& record);
// The same for a record that comes from elsewhere than a start: it is validated first, and an
// invalid one writes nothing and gives 0x8000.
int32_t AddRecordToLog(const UsageRecord& record);

// The shadow copy's size above which log delivery is requested; process-wide.
inline constexpr uint32_t kDefaultLogSizeThreshold = 51200;
uint32_t LogSizeThreshold();
void SetLogSizeThreshold(uint32_t bytes);

}  // namespace korvex
