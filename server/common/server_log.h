// The server's structured log: one JSON object per line (time, level, event and the event's own
// fields), for requests (the access log) and for everything else that happened.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace plexon {

using LogValue = std::variant<std::string_view, int64_t>;
using LogField = std::pair<std::string_view, LogValue>;

class ServerLog {
 public:
  // Writes to `out`, which the caller keeps open (standard error by default).
  explicit ServerLog(std::FILE* out = stderr) : out_(out) {}

  void Info(std::string_view event, std::initializer_list<LogField> fields = {}) {
    Write("info", event, fields);
  }
  void Warning(std::string_view event, std::initializer_list<LogField> fields = {}) {
    Write("warning", event, fields);
  }
  void Error(std::string_view event, std::initializer_list<LogField> fields = {}) {
    Write("error", event, fields);
  }

 private:
  void Write(std::string_view level, std::string_view event,
             std::initializer_list<LogField> fields);

  std::mutex mutex_;
  std::FILE* out_;
};

}  // namespace plexon
