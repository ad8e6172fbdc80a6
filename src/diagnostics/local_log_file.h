// The diagnostic log file "licmsg.log": standard output until a directory is set, then a file
// that is opened for each line.
#pragma once

#include <cstdint>
#include <string>

#include "util/local_log_handler.h"

namespace korvex {

class LocalLogFile final : public LocalLogHandler {
 public:
  LocalLogFile();

  // Null while the output is standard output.
  const char16_t* GetFileName() override;
  // Switches the output off standard output and stores the directory.
  void SetDirectory(const char16_t* directory) override;
  virtual void SetFileName(const char16_t* name);
  // Diagnostic output stops for good: nothing is written any more.
  virtual void SetDisabled(bool disabled);
  // Null while the output is standard output (or no directory was ever set).
  virtual const char16_t* GetOutputDirectory();

  // Writes one numbered, time-stamped line; 0, or 0x8000 when the file could not be opened and
  // the line went to standard error. Callers hold the logger's lock.
  int32_t WriteLine(const char16_t* severityName, const char16_t* text);

 private:
  std::u16string fileName_ = u"licmsg.log";
  bool disabled_ = false;
  bool busy_ = false;  // a message logged while a line is being written is dropped
};

}  // namespace korvex
