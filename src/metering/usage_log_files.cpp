#include "metering/usage_log_files.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <string_view>

#include "base/status_codes.h"
#include "base/text.h"
#include "logging/log.h"
#include "metering/log_delivery.h"
#include "metering/log_line.h"
#include "metering/send_logs_flag.h"
#include "platform/registry.h"

namespace korvex {

namespace {

std::atomic<uint32_t> g_logSizeThreshold{kDefaultLogSizeThreshold};

// The bytes read from the file at a time while loading.
constexpr std::size_t kLoadChunkBytes = 65536;

std::u16string_view WithoutLineBreak(std::u16string_view line) {
  if (!line.empty() && line.back() == u'\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
  return line;
}

// A line of a later generation: equal start and end tags that no reader knows.
bool IsFutureLine(std::u16string_view line) {
  constexpr std::size_t kTag = 3;
  line = WithoutLineBreak(line.substr(0, line.find(u'\0')));
  if (line.size() < kTag) return false;
  const std::u16string_view first = line.substr(0, kTag);
  if (first != line.substr(line.size() - kTag)) return false;
  return first != u"B1b" && first != u"B2b" && first != u"B3b" && first != u"B4b";
}

}  // namespace

uint32_t LogSizeThreshold() {
  return g_logSizeThreshold.load(std::memory_order_relaxed);
}

void SetLogSizeThreshold(uint32_t bytes) {
  g_logSizeThreshold.store(bytes, std::memory_order_relaxed);
}

const char16_t* ShadowLogHandler::GetFileName() {
  return kShadowLogName;
}

const char16_t* ShadowLogHandler::GetDirectoryArgument() {
  return kUsageLogName;
}

void ShadowLogHandler::BeforeOpen(const char16_t* fullPath) {
  platform::SetNormal(fullPath);
}

void ShadowLogHandler::AfterClose(const char16_t* fullPath) {
  platform::SetHiddenReadOnly(fullPath);
}

bool ShadowLogHandler::IsVerbose() {
  return false;
}

ReadOnlyLogHandler::ReadOnlyLogHandler() : LocalLogHandler(&GetLogDirectory) {
  GetFullPath();
}

ReadOnlyLogHandler::~ReadOnlyLogHandler() = default;

const char16_t* ReadOnlyLogHandler::GetFileName() {
  return kUsageLogName;
}

const char16_t* ReadOnlyLogHandler::GetDirectoryArgument() {
  return GetFileName();
}

namespace {

// The line as UTF-16, cut to what is parsed.
void DecodeLine(std::string_view bytes, std::u16string& text) {
  Utf8ToUtf16(bytes, text);
  if (text.size() > kMaxLoadLineCharacters) text.resize(kMaxLoadLineCharacters);
}

}  // namespace

LogLineKind ReadLogLine(std::string_view bytes, LineDefaults& defaults, UsageRecord& record,
                        std::u16string* futureText) {
  std::u16string text;
  DecodeLine(bytes, text);
  if (record.InitFromLogLine(text, defaults) == kOk && record.IsValid) return LogLineKind::Record;
  if (!IsFutureLine(text)) return LogLineKind::Invalid;
  if (futureText) *futureText = WithoutLineBreak(text);
  return LogLineKind::Future;
}

bool ReadRecordValues(std::string_view bytes, LineDefaults& defaults, std::u16string& text,
                      std::u16string& featureString, RecordValues& values) {
  DecodeLine(bytes, text);
  bool hasValues = false;
  return ReadLineValues(text, text.c_str(), defaults, values, featureString, hasValues) == kOk &&
         hasValues && CheckRecordValues(values);
}

void ReadOnlyLogHandler::HandleLine(std::string_view bytes, LineDefaults& defaults,
                                    const std::function<void(const UsageRecord&)>& sink) {
  UsageRecord record;
  std::u16string future;
  switch (ReadLogLine(bytes, defaults, record, &future)) {
    case LogLineKind::Record:
      sink(record);
      break;
    case LogLineKind::Future:
      futureLines_.push_back(std::move(future));
      break;
    case LogLineKind::Invalid:
      break;
  }
}

int32_t ReadOnlyLogHandler::Load(std::vector<UsageRecord>& records) {
  return Load([&](const UsageRecord& record) { records.push_back(record); });
}

int32_t ReadOnlyLogHandler::Load(const std::function<void(const UsageRecord&)>& sink) {
  return LoadLines(
      [&](std::string_view bytes, LineDefaults& defaults) { HandleLine(bytes, defaults, sink); });
}

int32_t ReadOnlyLogHandler::LoadLines(
    const std::function<void(std::string_view, LineDefaults&)>& perLine) {
  const int32_t opened = OpenWithRetry(OpenKind::Read);
  if (opened != kOk) return opened;
  log::Trace(u"ReadOnlyLogHandler::Load ");

  const int64_t size = file_.SeekToEnd();
  if (size < 0) {
    log::Warning(u"ReadOnlyLogHandler::Load: could not go to the end (%d)", int32_t{-1});
    log::Warning(u"ReadOnlyLogHandler::Load: ftell returned error status");
  }
  bool skipping = size > kMaxLoadBytes;
  if (skipping) {
    log::Warning(u"ReadOnlyLogHandler::Load: log file exceeds max; truncating (%I64d > %I64d)",
                 size, kMaxLoadBytes);
  }
  if (file_.SeekFromStart(0) != 0) {
    log::Error(u"ReadOnlyLogHandler::Load:  could not rewind (%d)", int32_t{-1});
    return kFailure;
  }

  // The configured values a "0" stands for are read once for the whole file.
  LineDefaults defaults;
  // Whole lines of at most kMaxLoadLineBytes bytes; the rest of a longer one is passed over
  // without being kept, and the line is dropped. While skipping, a line is dropped unless it
  // ends within the last kMaxLoadBytes bytes.
  std::vector<char> chunk(kLoadChunkBytes);
  std::string line;
  line.reserve(kMaxLoadLineBytes);
  bool overlong = false;
  int64_t position = 0;
  const auto emit = [&] {
    if (skipping) {
      if (size - position > kMaxLoadBytes) return;
      skipping = false;
    }
    if (overlong) {
      log::Debug(u"ReadOnlyLogHandler::Load: dropping a line longer than %d bytes",
                 static_cast<int32_t>(kMaxLoadLineBytes));
      return;
    }
    perLine(line, defaults);
  };
  for (;;) {
    const std::ptrdiff_t count = file_.Read(chunk.data(), chunk.size());
    if (count < 0) {
      log::Warning(u"ReadOnlyLogHandler::Load: read failed (%d)", file_.LastError());
      break;
    }
    if (count == 0) break;
    const char* at = chunk.data();
    const char* end = at + count;
    while (at < end) {
      const void* lineFeed = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
      const std::size_t take =
          lineFeed ? static_cast<std::size_t>(static_cast<const char*>(lineFeed) - at) + 1
                   : static_cast<std::size_t>(end - at);
      if (!overlong && line.size() + take <= kMaxLoadLineBytes) {
        line.append(at, take);
      } else {
        overlong = true;
        line.clear();
      }
      at += take;
      position += static_cast<int64_t>(take);
      if (lineFeed) {
        emit();
        line.clear();
        overlong = false;
      }
    }
  }
  if (!line.empty() || overlong) emit();
  return kOk;
}

namespace {

// The record's line with its line feed, in `text`; false when the record has no line.
bool ComposeLine(const ValidRecord& record, const WrittenDefaults& defaults, std::u16string& text) {
  char16_t line[kLogLineCapacity];
  if (FormatLogLine(record, defaults, line, kLogLineCapacity) != kOk) return false;
  text = line;
  text.push_back(u'\n');
  return true;
}

// With `storeToken`, registers the handler's directory for log delivery after the append.
int32_t AppendLine(LocalLogHandler& handler, const std::u16string& text,
                   std::optional<uint64_t> storeToken) {
  const int32_t appended = handler.AppendText(text.c_str(), false);
  if (appended != kOk) return appended;
  if (storeToken) AddPathUnlessRegistered(handler.GetDirectory(), *storeToken);
  return kOk;
}

}  // namespace

int32_t AddRecordToLog(const ValidRecord& record) {
  log::Trace(u"Adding license to log");
  ShadowLogHandler shadow;
  LocalLogHandler usageLog(&GetLogDirectory);
  // Taken before anything is read from the store, so that a change after it shows next time.
  const uint64_t storeToken = platform::StoreChangeToken();
  // One line for both files, with the configured defaults as the store holds them now.
  std::u16string text;
  int32_t result =
      ComposeLine(record, KeptWrittenDefaults(record.get(), storeToken), text) ? kOk : kFailure;
  // Both files lie in one directory: a host may name one that does not exist yet.
  if (result == kOk) result = shadow.MakeMissingDirectory();
  if (result == kOk) result = AppendLine(shadow, text, std::nullopt);
  if (result == kOk) result = AppendLine(usageLog, text, storeToken);
  // A size that could not be determined (-1) counts as above the threshold.
  if (result == kOk && static_cast<uint32_t>(shadow.Size()) > LogSizeThreshold()) {
    log::Trace(u"Send logs based on size");
    SetSendLogsRequested(true);
    return kOk;
  }
  if (LogsDueByDate()) {
    log::Trace(u"Send logs based on date");
    SetSendLogsRequested(true);
  }
  return result;
}

int32_t AddRecordToLog(const UsageRecord& record) {
  const std::optional<ValidRecord> valid = ValidRecord::Check(record);
  if (!valid) {
    log::Error(u"Not adding an invalid license to the log");
    return kFailure;
  }
  return AddRecordToLog(*valid);
}

}  // namespace korvex
