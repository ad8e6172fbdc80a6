// The file class of every log file of the library: one file in one directory, opened only for one
// operation, with a bounded retry when it cannot be opened at that moment.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file.h"

namespace korvex {

// Open kinds: the runtime's open modes, numbered as they appear in messages.
enum class OpenKind : int32_t {
  Read = 1,         // "r"
  WriteCommit = 2,  // "wc"
  Append = 3,       // "a"
  ReadUpdate = 4,   // "r+c"
  AppendRead = 5,   // "a+c"
};

inline constexpr std::size_t kPathCapacity = 261;

struct LineAppendOutcome;

class LocalLogHandler {
 public:
  // Where a file goes while no directory is set: given the handler's directory argument, the
  // directory its owner chooses (the usage log's owner chooses the usage-log directory). Without
  // a choice the file lies in the current directory.
  using DirectoryChoice = std::u16string (*)(const char16_t* fileName);

  explicit LocalLogHandler(DirectoryChoice choice = nullptr) : choice_(choice) {}
  LocalLogHandler(const LocalLogHandler&) = delete;
  LocalLogHandler& operator=(const LocalLogHandler&) = delete;

  virtual ~LocalLogHandler();
  virtual const char16_t* GetFileName();
  // The file name handed to the directory choice when the directory is still empty.
  virtual const char16_t* GetDirectoryArgument();
  virtual void BeforeOpen(const char16_t* fullPath);
  virtual void AfterClose(const char16_t* fullPath);
  // Whether messages name the file (otherwise they say "backup").
  virtual bool IsVerbose();
  virtual void SetDirectory(const char16_t* directory);

  const char16_t* GetDirectory();
  const char16_t* GetFullPath();
  // 0, 5 (not found), 4 (access denied), 1 (other error, among it something other than a
  // regular file under the path, refused with an Error line; see Refused) or 0x8000 (exception).
  int32_t Open(OpenKind kind);
  // Up to 10 attempts, 150 ms apart: 0 or 0x8000. A refused path is not tried again.
  int32_t OpenWithRetry(OpenKind kind);
  // Whether the last open found something other than a regular file under the path (a
  // directory, FIFO, device or a link to one) and left it untouched.
  bool Refused() const { return refused_; }
  void Close();
  // Appends the text as UTF-8 with CR LF line ends, in one write under the append lock, so that
  // writers in other threads and processes never interleave inside it. A file renamed away or
  // removed since it was opened (claimed by the log transmitter) is opened again, which creates
  // it afresh. 0, the error of OpenWithRetry, or 0x8000 when the file did not take the text whole
  // (logged at Error; the file is then left without a partial line wherever that can be done
  // safely, see AppendWholeLine) or kept being renamed away (logged at Error).
  int32_t AppendText(const char16_t* text, bool keepOpen);
  // Creates the directory, with the directories above it, when it is missing: 0, or 0x8000 with
  // an Error line naming it.
  int32_t MakeMissingDirectory();
  // The file's size after the last append, -1 if it could not be determined.
  int32_t Size() const { return size_; }

 protected:
  bool HasDirectory() const { return directory_[0] != u'\0'; }
  // The next use composes the full path again (after the directory or the name changed).
  void ForgetFullPath() { fullPath_[0] = u'\0'; }

  enum class Stream { None, StandardOutput, File };
  Stream stream_ = Stream::None;
  platform::File file_;

 private:
  const char16_t* PathForMessages();
  // Writes the bytes to the file the full path names at the moment of writing; 0, the error of
  // OpenWithRetry (the file is then closed) or 0x8000.
  int32_t AppendToNamedFile(char* bytes, std::size_t size);
  void ReportFailedWrite(const LineAppendOutcome& outcome);

  char16_t fullPath_[kPathCapacity] = {};
  char16_t directory_[kPathCapacity] = {};
  DirectoryChoice choice_;
  bool refused_ = false;
  int32_t size_ = 0;
  // The file's size after this append's line, when the append knows it without asking (-1).
  int64_t sizeAfterAppend_ = -1;
};

// Writes UTF-16 text as UTF-8 to the process's standard output or standard error.
void WriteToConsole(bool standardError, const char16_t* text);

}  // namespace korvex
