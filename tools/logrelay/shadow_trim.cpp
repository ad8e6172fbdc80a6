/*
 * Trims the shadow copy after a spool's delivery in steps that each leave a file behind. The
 * shadow copy is claimed into the trim file. Its lines still to be backed up are written to a keep
 * file under a partial name, then renamed. The trim file is removed, and the keep file's lines are
 * appended to the fresh shadow copy before the keep file goes. TrimShadow skips the claim when a
 * trim file is already there, so a later run resumes from it, and RestoreShadow settles leftover
 * keep files before trimming claimed copies whose spool is gone.
 */
#include "shadow_trim.h"

#include <algorithm>

#include "base/status_codes.h"
#include "base/text.h"
#include "logging/log.h"
#include "metering/line_defaults.h"
#include "metering/usage_log_files.h"
#include "platform/file.h"
#include "platform/file_claim.h"
#include "platform/folders.h"
#include "spool_lines.h"
#include "usage_request.h"

namespace logrelay {

using korvex::platform::ClaimResult;
using korvex::platform::File;
using korvex::platform::FileErrorKind;
using korvex::platform::OpenMode;

namespace {

// Kept lines go back in appends of about this many bytes.
constexpr std::size_t kAppendBytes = 64 * 1024;

bool Remove(const std::u16string& path) {
  korvex::platform::SetNormal(path.c_str());
  if (korvex::platform::RemoveFile(path.c_str())) return true;
  korvex::log::Error(u"Unable to remove '%s'", path);
  return false;
}

bool Exists(const std::u16string& path) {
  return korvex::platform::QueryFileAttributes(path.c_str()).exists;
}

// A directory, a FIFO, a device or a link to one under the path: never claimed, read or written.
bool IsOtherThanFile(const std::u16string& path) {
  // Directories show in the attributes; FIFOs, devices and links to them show only when an open
  // reports NotRegular. Any other open result, a missing path included, counts as a file.
  if (korvex::platform::QueryFileAttributes(path.c_str()).directory) return true;
  File probe;
  return probe.Open(path.c_str(), OpenMode::Read).kind == FileErrorKind::NotRegular;
}

// The lines of the claimed shadow copy that still back up something: valid records not in
// `delivered`. Written to the keep file under a passing name, then renamed, so that a keep file
// is always whole.
bool WriteKeptLines(const DirectoryFiles& files, const std::u16string& id,
                    const IdentityKeys& delivered) {
  File trim;
  if (trim.Open(files.Trim(id).c_str(), OpenMode::Read).kind != FileErrorKind::None) {
    korvex::log::Error(u"Unable to open '%s'", files.Trim(id));
    return false;
  }
  File keep;
  const std::u16string partial = files.KeepPartial(id);
  // WriteTruncate: a partial file left by an interrupted run is started over.
  if (keep.Open(partial.c_str(), OpenMode::WriteTruncate).kind != FileErrorKind::None) {
    korvex::log::Error(u"Unable to create '%s'", partial);
    return false;
  }
  korvex::LineDefaults defaults;
  bool written = true;
  int64_t kept = 0;
  int64_t dropped = 0;
  const bool read =
      ReadLines(trim, korvex::kMaxLoadLineBytes, [&](std::string_view bytes, LinePart part) {
        // Pieces of an overlong line are neither kept nor counted, so such a line leaves the
        // shadow copy.
        if (part != LinePart::Whole) return;
        const std::string_view line = WithoutCarriageReturn(bytes);
        if (line.empty()) return;
        // `delivered` must be sorted for binary_search. With the empty set that RestoreShadow
        // passes, no key matches, and only lines without a record are dropped.
        if (std::binary_search(delivered.begin(), delivered.end(), IdentifyLine(line).key)) {
          ++dropped;
          return;
        }
        korvex::UsageRecord record;
        if (korvex::ReadLogLine(line, defaults, record) != korvex::LogLineKind::Record) {
          ++dropped;
          return;
        }
        ++kept;
        std::string text(line);
        text += "\r\n";
        std::string_view rest(text);
        while (written && !rest.empty()) {
          const std::size_t done = keep.Write(rest.data(), rest.size());
          // A write that takes nothing ends all writing; later lines are still counted as kept but
          // not written, and the trim fails below.
          if (done == 0) written = false;
          rest.remove_prefix(done);
        }
      });
  // Committed and closed even on failure; the rename is then skipped, so no keep file appears and
  // the trim file stays for the next run.
  keep.Commit();
  keep.Close();
  if (!read || !written) {
    korvex::log::Error(u"Unable to set aside the shadow copy's undelivered lines in '%s'", partial);
    return false;
  }
  int error = 0;
  if (!korvex::platform::RenameReplacing(partial.c_str(), files.Keep(id).c_str(), &error)) {
    korvex::log::Error(u"Unable to rename '%s' (error %d)", partial, error);
    return false;
  }
  korvex::log::Info(u"Shadow copy trimmed: %I64d lines delivered or unsendable, %I64d kept",
                    dropped, kept);
  return true;
}

// Appends the keep file to the fresh shadow copy through the library's own appender, which
// takes the appenders' lock, then removes it.
bool ReturnKeptLines(const DirectoryFiles& files, const std::u16string& id) {
  const std::u16string path = files.Keep(id);
  File keep;
  if (keep.Open(path.c_str(), OpenMode::Read).kind != FileErrorKind::None) {
    korvex::log::Error(u"Unable to open '%s'", path);
    return false;
  }
  korvex::ShadowLogHandler shadow;
  shadow.SetDirectory(files.Directory().c_str());
  std::u16string block;
  bool appended = true;
  const auto flush = [&] {
    if (appended && !block.empty())
      appended = shadow.AppendText(block.c_str(), false) == korvex::kOk;
    block.clear();
  };
  const bool read =
      ReadLines(keep, korvex::kMaxLoadLineBytes, [&](std::string_view bytes, LinePart part) {
        if (part != LinePart::Whole) return;
        const std::string_view line = WithoutCarriageReturn(bytes);
        if (line.empty()) return;
        block += korvex::Utf8ToUtf16(line);
        block += u'\n';
        // A block is appended once it reaches kAppendBytes UTF-16 units; e.g. lines of 99 units
        // plus the line feed go back 656 at a time (65,600 units).
        if (block.size() >= kAppendBytes) flush();
      });
  flush();
  keep.Close();
  // On failure the keep file is not removed, so a later run's RestoreShadow finds it again.
  if (!read || !appended) {
    korvex::log::Error(u"Unable to put the lines of '%s' back into the shadow copy", path);
    return false;
  }
  return Remove(path);
}

}  // namespace

bool TrimShadow(const DirectoryFiles& files, const std::u16string& id,
                const IdentityKeys& delivered, const Sleep& sleep) {
  if (!Exists(files.Trim(id))) {
    if (IsOtherThanFile(files.Shadow())) {
      korvex::log::Error(u"The shadow copy '%s' is not a regular file; it cannot be trimmed",
                         files.Shadow());
      return false;
    }
    const auto claim = ClaimWithRetry(files.Shadow(), files.Trim(id), sleep);
    if (claim.result == ClaimResult::Missing) return true;
    if (claim.result != ClaimResult::Claimed) {
      korvex::log::Error(u"Unable to claim the shadow copy in '%s' (error %d)", files.Directory(),
                         claim.error);
      return false;
    }
  }
  // The keep file is whole before the trim file goes, and it goes only after its lines were
  // appended, so at every point the kept lines are on disk at least once. A run killed in between
  // leaves a keep file for RestoreShadow.
  return WriteKeptLines(files, id, delivered) && Remove(files.Trim(id)) &&
         ReturnKeptLines(files, id);
}

bool RestoreShadow(const DirectoryFiles& files, const Sleep& sleep) {
  bool restored = true;
  // Each call sits to the left of `&& restored`, so a failure for one id does not skip the others.
  for (const std::u16string& id : files.KeepIds()) {
    restored = ReturnKeptLines(files, id) && restored;
    // With a keep file present, the trim file's kept lines are already in it, so the trim file is
    // removed rather than trimmed again.
    if (Exists(files.Trim(id))) restored = Remove(files.Trim(id)) && restored;
  }
  // A claimed shadow copy whose spool is still there is trimmed after that spool's delivery.
  for (const std::u16string& id : files.TrimIds()) {
    // With an empty key set, every record goes back; only lines without a record and overlong
    // lines leave the copy.
    if (!Exists(files.Spool(id))) restored = TrimShadow(files, id, {}, sleep) && restored;
  }
  return restored;
}

}  // namespace logrelay
