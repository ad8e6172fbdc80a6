// Placing the diagnostic log on a directory or a file path.
#include "base/status_codes.h"
#include "diagnostics/local_logger.h"
#include "logging/log.h"
#include "platform/file.h"
#include "util/local_log_handler.h"
#include "util/path.h"

namespace korvex {

namespace {

// Whether something other than a regular file lies under the path: a directory, a FIFO, a
// device or a link to one. Found by an open that reads and writes nothing.
bool IsOtherThanFile(const std::u16string& path, const platform::FileAttributes& attributes) {
  if (attributes.directory) return true;
  platform::File probe;
  return probe.Open(path.c_str(), platform::OpenMode::Read).kind ==
         platform::FileErrorKind::NotRegular;
}

// Whether the file can be written there: a missing file is created (and stays, empty); an
// existing one must not be read-only. A path too long for the log file fails, rather than
// testing a cut path that names another place.
bool IsLocationWritable(const std::u16string& directory, const char16_t* fileName) {
  const std::u16string path = JoinPath(directory.empty() ? u"." : directory, fileName);
  if (path.size() >= kPathCapacity) return false;
  platform::FileAttributes attributes = platform::QueryFileAttributes(path.c_str());
  if (attributes.exists && IsOtherThanFile(path, attributes)) {
    log::Error(u"Not a regular file, refused as the diagnostic log: '%s'", path);
    return false;
  }
  if (!attributes.exists) {
    platform::File file;
    // Created for appending: another process may have made it since the check above.
    if (file.Open(path.c_str(), platform::OpenMode::Append).kind != platform::FileErrorKind::None) {
      return false;
    }
    file.Close();
    attributes = platform::QueryFileAttributes(path.c_str());
    if (!attributes.exists) return true;
  }
  return !attributes.directory && !attributes.readOnly;
}

}  // namespace

int32_t LocalLogger::PlaceLogFile(const char16_t* path) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const std::u16string text(path ? path : u"");
  if (!EndsWithSeparator(text) && !platform::QueryFileAttributes(text.c_str()).directory) {
    SplitPathParts parts = SplitPath(text);
    // A bare file name lies in the current directory.
    if (parts.directory.empty()) parts.directory = JoinPath(u".", u"");
    if (!IsLocationWritable(parts.directory, parts.file.c_str())) {
      file_.SetDisabled(true);
      return kFailure;
    }
    file_.SetDirectory(parts.directory.c_str());
    if (!parts.file.empty()) file_.SetFileName(parts.file.c_str());
    WriteBanner();
    return kOk;
  }
  const char16_t* name = file_.GetFileName();
  if (!IsLocationWritable(text, name ? name : u"licmsg.log")) {
    file_.SetDisabled(true);
    return kFailure;
  }
  file_.SetDirectory(text.c_str());
  return kOk;
}

}  // namespace korvex
