// The server's structured log: one JSON object per line (time, level, event and the event's own
// fields), for requests (the access log) and for everything else that happened.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace plexon {

using LogValue = std::variant<std::string_view, int64_t>;
using LogField = std::pair<std::string_view, LogValue>;

enum class LogLevel { kInfo, kWarning, kError };

class ServerLog {
 public:
  // Writes to `out`, which the caller keeps open (standard error by default).
  explicit ServerLog(std::FILE* out = stderr) : out_(out) {}

  void Info(std::string_view event, std::initializer_list<LogField> fields = {}) {
    Record(LogLevel::kInfo, event, {fields.begin(), fields.size()});
  }
  void Warning(std::string_view event, std::initializer_list<LogField> fields = {}) {
    Record(LogLevel::kWarning, event, {fields.begin(), fields.size()});
  }
  void Error(std::string_view event, std::initializer_list<LogField> fields = {}) {
    Record(LogLevel::kError, event, {fields.begin(), fields.size()});
  }
  // For an entry whose fields are known only at run time.
  void Record(LogLevel level, std::string_view event, std::span<const LogField> fields);

  // Writes to `out` from the next line on and returns the stream written to so far, which the
  // caller may close then: no line is cut in two.
  std::FILE* Redirect(std::FILE* out);

 private:
  std::mutex mutex_;
  std::FILE* out_;
};

}  // namespace plexon
