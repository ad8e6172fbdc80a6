#include "program/log_file.h"

#include <stdexcept>

namespace plexon {

LogFile::LogFile(std::string path)
    : path_(std::move(path)), file_(std::fopen(path_.c_str(), "a"), &std::fclose) {
  if (!file_) throw std::runtime_error("cannot open the log " + path_);
}

bool LogFile::Reopen(ServerLog& log) {
  std::FILE* fresh = std::fopen(path_.c_str(), "a");
  if (!fresh) return false;
  log.Redirect(fresh);
  // No line goes to the old file any more: it can be closed.
  file_.reset(fresh);
  return true;
}

}  // namespace plexon
