// The --log file of "serve": opened for appending, and opened afresh at its path on SIGHUP, so
// that a file moved away (by logrotate) is followed by a new one without copying and truncating.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "common/server_log.h"

namespace plexon {

class LogFile {
 public:
  // Throws std::runtime_error when the file cannot be opened.
  explicit LogFile(std::string path);

  std::FILE* get() const { return file_.get(); }
  const std::string& path() const { return path_; }

  // Opens the path again and has `log` write there from its next line on; the old file is
  // closed. False, and the old file kept, when the path cannot be opened.
  bool Reopen(ServerLog& log);

 private:
  std::string path_;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
};

}  // namespace plexon
