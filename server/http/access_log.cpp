/*
 * Turns the front's entries into ServerLog lines. A served request always gets the same six fields
 * at info level. Every other entry carries only the fields it actually has, at the level it was
 * given. A failed handler is logged as "request failed", with its detail under "problem" rather
 * than "detail".
 */
#include "http/access_log.h"

#include <vector>

namespace plexon {

namespace {

LogLevel Level(FrontLogLevel level) {
  switch (level) {
    case FrontLogLevel::kWarning:
      return LogLevel::kWarning;
    case FrontLogLevel::kError:
      return LogLevel::kError;
    case FrontLogLevel::kInfo:
      break;
  }
  return LogLevel::kInfo;
}

int64_t Count(std::uint64_t bytes) {
  // Byte counts are logged as the signed 64-bit numbers that LogValue holds.
  return static_cast<int64_t>(bytes);
}

}  // namespace

void WriteFrontEntry(ServerLog& log, const FrontLogEntry& entry) {
  // The path as before, without the query (the report's filter stays out of the access log).
  const std::string_view path = entry.target.substr(0, entry.target.find('?'));
  if (entry.event == "request") {
    log.Info("request", {{"remote", entry.remote},
                         {"method", entry.method},
                         {"path", path},
                         {"status", int64_t{entry.status}},
                         {"requestBytes", Count(entry.requestBytes)},
                         {"replyBytes", Count(entry.replyBytes)}});
    return;
  }
  const bool failed = entry.event == "handler failed";
  std::vector<LogField> fields;
  if (!entry.remote.empty()) fields.emplace_back("remote", entry.remote);
  if (!entry.method.empty()) fields.emplace_back("method", entry.method);
  // The query is cut off here as well, and the path is added only when a target was given.
  if (!entry.target.empty()) fields.emplace_back("path", path);
  if (entry.status != 0) fields.emplace_back("status", int64_t{entry.status});
  if (!entry.detail.empty()) fields.emplace_back(failed ? "problem" : "detail", entry.detail);
  // The fields hold views into `entry` and `path`, which live until Record has written the line.
  log.Record(Level(entry.level), failed ? "request failed" : entry.event, fields);
}

FrontLogger AccessLog(ServerLog& log) {
  // The logger keeps a reference to `log`, not a copy, which is why the log must outlive the
  // front.
  return [&log](const FrontLogEntry& entry) { WriteFrontEntry(log, entry); };
}

}  // namespace plexon
