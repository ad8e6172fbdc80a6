/*
 * Keeps one log file per handler, named by a directory and a file name that are composed lazily
 * into a cached full path; the directory is either set or asked from the owner's choice callback.
 * Each operation opens the file with a bounded retry, does its work and, unless the caller keeps
 * it open, closes it again. An append encodes the text to UTF-8 with two spare bytes in front and
 * writes it under the append lock, but only after checking that the cached path still names the
 * open file; a renamed or removed file is opened again first.
 */
#include "util/local_log_handler.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

#include "base/status_codes.h"
#include "base/text.h"
#include "logging/log.h"
#include "platform/services.h"
#include "util/line_append.h"
#include "util/make_directories.h"
#include "util/path.h"

namespace korvex {

namespace {

// A failing OpenWithRetry pauses after every attempt, the last one included, so it gives up after
// 10 × 150 ms = 1.5 s of pauses.
constexpr int kOpenAttempts = 10;
constexpr uint32_t kOpenRetryPauseMs = 150;
// Opens of a file that was renamed away or removed each time before its append lock was taken.
constexpr int kNameRounds = 10;

void PauseBeforeRetry() {
  platform::CurrentServices().pause(kOpenRetryPauseMs);
}

// Every enumerator returns inside the switch; the final Read is reached only for a value cast into
// OpenKind outside its enumerators.
platform::OpenMode ModeFor(OpenKind kind) {
  switch (kind) {
    case OpenKind::Read:
      return platform::OpenMode::Read;
    case OpenKind::WriteCommit:
      return platform::OpenMode::WriteTruncate;
    case OpenKind::Append:
      return platform::OpenMode::Append;
    case OpenKind::ReadUpdate:
      return platform::OpenMode::ReadWrite;
    case OpenKind::AppendRead:
      return platform::OpenMode::AppendRead;
  }
  return platform::OpenMode::Read;
}

// Room kept in front of the encoded text for a line break (see AppendWholeLine).
constexpr std::size_t kLeadRoom = 2;

// Encodes into a stack buffer when the text is short (every log line is), else on the heap; the
// sink may use the kLeadRoom bytes in front of the text it gets.
template <class Sink>
void WithUtf8(std::u16string_view text, bool crlf, Sink sink) {
  char small[8192];
  // The test uses the capacity the encoder may need, not the actual encoded length, so a text goes
  // to the stack only when its worst case fits in 8192 bytes together with the two lead bytes.
  if (kLeadRoom + Utf8Capacity(text.size()) <= sizeof small) {
    sink(small + kLeadRoom, EncodeUtf8(text, small + kLeadRoom, crlf));
    return;
  }
  std::string large(kLeadRoom + Utf8Capacity(text.size()), '\0');
  sink(large.data() + kLeadRoom, EncodeUtf8(text, large.data() + kLeadRoom, crlf));
}

}  // namespace

void WriteToConsole(bool standardError, const char16_t* text) {
  std::FILE* stream = standardError ? stderr : stdout;
  // A null text writes nothing; line ends pass through unchanged (no CR LF), and each call is
  // flushed at once.
  WithUtf8(text ? text : u"", false, [stream](const char* bytes, std::size_t size) {
    std::fwrite(bytes, 1, size, stream);
    std::fflush(stream);
  });
}

LocalLogHandler::~LocalLogHandler() {
  if (stream_ == Stream::File) file_.Close();
}

const char16_t* LocalLogHandler::GetFileName() {
  return u"license.log";
}

const char16_t* LocalLogHandler::GetDirectoryArgument() {
  return GetFileName();
}

void LocalLogHandler::BeforeOpen(const char16_t*) {}

void LocalLogHandler::AfterClose(const char16_t*) {}

bool LocalLogHandler::IsVerbose() {
  return true;
}

void LocalLogHandler::SetDirectory(const char16_t* directory) {
  std::u16string text(directory ? directory : u"");
  // With kPathCapacity 261, the text is cut to 259 units before the separator goes on, so the
  // result is at most 260 units and the separator survives.
  if (!EndsWithSeparator(text)) {
    // Cut first, so that the separator is never the part that is lost.
    text.resize(std::min(text.size(), kPathCapacity - 2));
    text.push_back(platform::kPathSeparator);
  }
  CopyCut(directory_, text);
  ForgetFullPath();
}

const char16_t* LocalLogHandler::GetDirectory() {
  // The choice is asked only while directory_ is empty, so a chosen directory is kept; without a
  // choice, or when it returns empty, the path stays a bare file name in the current directory.
  if (directory_[0] == u'\0' && choice_) CopyCut(directory_, choice_(GetDirectoryArgument()));
  return directory_;
}

const char16_t* LocalLogHandler::GetFullPath() {
  if (fullPath_[0] != u'\0') return fullPath_;
  const char16_t* name = GetFileName();
  const std::u16string path = JoinPath(GetDirectory(), name ? name : u"");
  // An over-long path is logged at Error but still stored, cut by CopyCut to the buffer.
  if (path.size() >= kPathCapacity) log::Error(u"File name is too long '%s'", path);
  CopyCut(fullPath_, path);
  if (IsVerbose()) log::Info(u"log file '%s'", static_cast<const char16_t*>(fullPath_));
  return fullPath_;
}

const char16_t* LocalLogHandler::PathForMessages() {
  return IsVerbose() ? GetFullPath() : u"backup";
}

int32_t LocalLogHandler::Open(OpenKind kind) {
  try {
    const char16_t* path = GetFullPath();
    BeforeOpen(path);
    const platform::FileError error = file_.Open(path, ModeFor(kind));
    // Set on every open, so a later open that finds a regular file clears it again.
    refused_ = error.kind == platform::FileErrorKind::NotRegular;
    switch (error.kind) {
      case platform::FileErrorKind::None:
        // Only success changes stream_; a failed open leaves it as it was.
        stream_ = Stream::File;
        if (IsVerbose()) log::Debug(u"log file opened '%s'", path);
        return kOk;
      case platform::FileErrorKind::NotFound:
        log::Debug(u"File Not Found opening '%s'", PathForMessages());
        return LC_FILE_NOT_FOUND;
      case platform::FileErrorKind::AccessDenied:
        log::Debug(u"Access Violation opening '%s'", PathForMessages());
        return LC_FILE_ACCESS_DENIED;
      case platform::FileErrorKind::NotRegular:
        log::Error(u"Not a regular file, refused: '%s'", PathForMessages());
        return LC_FILE_OTHER_ERROR;
      case platform::FileErrorKind::Other:
        break;
    }
    log::Debug(u"Unknown Error (%d) opening '%s'", error.code, PathForMessages());
    return LC_FILE_OTHER_ERROR;
  } catch (const std::exception& e) {
    log::Error(u"exception opening logfile for %d '%S'", static_cast<int32_t>(kind), e.what());
    return kFailure;
  } catch (...) {
    log::Error(u"exception opening logfile for %d '%S'", static_cast<int32_t>(kind), "unknown");
    return kFailure;
  }
}

int32_t LocalLogHandler::OpenWithRetry(OpenKind kind) {
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    if (Open(kind) == kOk && stream_ == Stream::File) return kOk;
    // What lies under the name stays what it is: no wait makes it a file.
    if (refused_) return kFailure;
    log::Info(u"unable to open log file try %d", attempt);
    PauseBeforeRetry();
  }
  log::Info(u"unable to open log file for %d '%s'", static_cast<int32_t>(kind), GetFullPath());
  return kFailure;
}

void LocalLogHandler::Close() {
  // file_.Close runs whatever the stream; only standard output needs a flush of its own.
  if (stream_ == Stream::StandardOutput) std::fflush(stdout);
  file_.Close();
  stream_ = Stream::None;
  log::Debug(u"log file closed");
  AfterClose(GetFullPath());
}

int32_t LocalLogHandler::MakeMissingDirectory() {
  const char16_t* directory = GetDirectory();
  uint32_t error = 0;
  if (MakeDirectories(directory, &error)) return kOk;
  log::Error(u"Unable to create dir %s (error %d)", directory, static_cast<int32_t>(error));
  return kFailure;
}

int32_t LocalLogHandler::AppendText(const char16_t* text, bool keepOpen) {
  // With keepOpen the caller has opened the file already and it stays open afterwards; otherwise
  // the append opens and closes it around itself.
  if (!keepOpen) {
    const int32_t opened = OpenWithRetry(OpenKind::Append);
    if (opened != kOk) return opened;
  }
  int32_t result = kOk;
  bool reopenFailed = false;
  // Cleared first so that a size from an earlier append is never taken for this one's.
  sizeAfterAppend_ = -1;
  WithUtf8(text ? text : u"", true, [&](char* bytes, std::size_t size) {
    if (stream_ == Stream::File) {
      // An empty text writes nothing and still counts as success.
      if (size == 0) return;
      result = AppendToNamedFile(bytes, size);
      // AppendToNamedFile leaves the file closed when reopening a renamed one fails.
      reopenFailed = stream_ != Stream::File;
    } else if (stream_ == Stream::StandardOutput) {
      std::fwrite(bytes, 1, size, stdout);
    }
  });
  // Left closed, as after a first open that failed.
  if (reopenFailed) return result;
  int64_t size = -1;
  // AppendWholeLine's end is used when known, saving a query; on standard output the size stays -1
  // and is logged as undeterminable.
  if (stream_ == Stream::File) size = sizeAfterAppend_ >= 0 ? sizeAfterAppend_ : file_.Size();
  if (size < 0) {
    log::Info(u"unable to determine log file size (errno=%d) for '%s'", file_.LastError(),
              GetFullPath());
    size_ = -1;
  } else {
    // Example: a 3 GB file is reported as 2147483647.
    size_ = size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
  }
  if (!keepOpen) Close();
  return result;
}

int32_t LocalLogHandler::AppendToNamedFile(char* bytes, std::size_t size) {
  // Each round locks, checks that the cached path still names the open file and only then writes;
  // a renamed or removed file is closed and opened afresh, at most 10 times.
  for (int round = 0; round < kNameRounds; ++round) {
    bool named = false;
    LineAppendOutcome outcome;
    {
      // Under the lock the name cannot move on (a claim waits for it), so a line written to the
      // file the name still gives is never lost to a file already handed over.
      const platform::File::AppendLock lock(file_);
      int64_t sizeBefore = -1;
      named = file_.NamedBy(GetFullPath(), &sizeBefore);
      if (named) outcome = AppendWholeLine(file_, lock, bytes, size, sizeBefore);
    }
    // Messages only after the lock is gone: the diagnostic log may be this very file.
    if (named) {
      // -1 unless the whole line went out under the lock from a known size.
      sizeAfterAppend_ = outcome.end;
      if (outcome.whole) return kOk;
      ReportFailedWrite(outcome);
      return kFailure;
    }
    log::Debug(u"log file renamed or removed since it was opened, opening it again '%s'",
               PathForMessages());
    Close();
    const int32_t opened = OpenWithRetry(OpenKind::Append);
    if (opened != kOk) return opened;
  }
  log::Error(u"unable to write log file: renamed or removed %d times while appending to '%s'",
             kNameRounds, PathForMessages());
  return kFailure;
}

void LocalLogHandler::ReportFailedWrite(const LineAppendOutcome& outcome) {
  const auto count = [](std::size_t bytes) {
    return bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
  };
  log::Error(u"unable to write log file (error %d, %d of %d bytes written) for '%s'", outcome.error,
             count(outcome.written), count(outcome.size), PathForMessages());
  // None means the first write took no byte, so only the Error line above is logged.
  switch (outcome.tail) {
    case LineAppendOutcome::Tail::None:
      break;
    case LineAppendOutcome::Tail::CutBack:
      log::Info(u"partial line removed from '%s'", PathForMessages());
      break;
    case LineAppendOutcome::Tail::Followed:
      log::Warning(u"partial line left in '%s': another writer's line follows it",
                   PathForMessages());
      break;
    case LineAppendOutcome::Tail::CutFailed:
      log::Warning(u"unable to remove the partial line from '%s' (error %d)", PathForMessages(),
                   outcome.cutError);
      break;
  }
}

}  // namespace korvex
