/*
 * Writes each log entry as one line holding a JSON object: the UTC time from the system clock to
 * the millisecond, the level's name, the escaped event, then each field as a bare number or an
 * escaped string. The whole line is built before the mutex is taken, so the lock covers only the
 * write and the flush. Redirect swaps the stream under the same lock, so each line goes whole to
 * one stream.
 */
#include "common/server_log.h"

#include <chrono>

#include "common/text_output.h"
#include "common/time_text.h"

namespace plexon {

namespace {

// kInfo, and any value outside the listed cases, falls through to "info".
std::string_view LevelName(LogLevel level) {
  switch (level) {
    case LogLevel::kWarning:
      return "warning";
    case LogLevel::kError:
      return "error";
    case LogLevel::kInfo:
      break;
  }
  return "info";
}

}  // namespace

void ServerLog::Record(LogLevel level, std::string_view event, std::span<const LogField> fields) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now).count();
  // Only the millisecond part of the current second: 1700000000123 ms gives 123, written as
  // ".123Z".
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now).count() % 1000;
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03dZ", static_cast<int>(millis));
  std::string line = "{\"time\":\"" + FormatInstant(seconds);
  // FormatInstant ends in 'Z', so removing it lets the fraction put the milliseconds before the Z:
  // "...T22:13:20Z" becomes "...T22:13:20.123Z".
  line.pop_back();  // the Z, which follows the milliseconds
  line += fraction;
  line += "\",\"level\":\"";
  line += LevelName(level);
  line += "\",\"event\":\"";
  AppendJsonEscaped(line, event);
  line += '"';
  for (const auto& [name, value] : fields) {
    line += ",\"";
    // Field names are appended as they stand, unlike values, so a name must already be a valid
    // JSON key.
    line += name;
    line += "\":";
    if (const auto* number = std::get_if<int64_t>(&value)) {
      line += std::to_string(*number);
    } else {
      line += '"';
      AppendJsonEscaped(line, std::get<std::string_view>(value));
      line += '"';
    }
  }
  line += "}\n";
  const std::lock_guard lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), out_);
  // The flush puts each line in the stream before Record returns, so the stream Redirect hands
  // back holds every line written to it.
  std::fflush(out_);
}

std::FILE* ServerLog::Redirect(std::FILE* out) {
  const std::lock_guard lock(mutex_);
  std::FILE* before = out_;
  out_ = out;
  return before;
}

}  // namespace plexon
