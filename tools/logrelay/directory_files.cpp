/*
 * Builds the paths of one usage-log directory's files, lists the ids of a kind of file found
 * there, makes new claim ids, and claims a file by renaming it with retries. Path joins the
 * directory with a fixed name, and Named joins it with prefix, id and suffix. Ids reverses Named
 * by stripping that same prefix and suffix from each listed name.
 */
#include "directory_files.h"

#include <algorithm>

#include "base/checked_format.h"
#include "platform/process.h"
#include "util/path.h"

namespace logrelay {

using korvex::platform::ClaimOutcome;
using korvex::platform::ClaimResult;

namespace {
// An appender holds the file for one write: 200 tries 25 ms apart outlast any of them.
constexpr int kClaimAttempts = 200;
constexpr uint32_t kClaimPauseMs = 25;
}  // namespace

std::u16string DirectoryFiles::Path(const char16_t* name) const {
  return korvex::JoinPath(directory_, name);
}

std::u16string DirectoryFiles::Named(const char16_t* prefix, const std::u16string& id,
                                     const char16_t* suffix) const {
  return korvex::JoinPath(directory_, std::u16string(prefix) + id + suffix);
}

std::vector<std::u16string> DirectoryFiles::Ids(std::u16string_view prefix,
                                                std::u16string_view suffix) const {
  std::vector<std::u16string> ids;
  for (const std::u16string& name : korvex::platform::ListFileNames(directory_.c_str())) {
    // The strict size test requires an id of at least one unit, so a name such as "license..spool"
    // is skipped.
    if (name.size() > prefix.size() + suffix.size() && name.starts_with(prefix) &&
        name.ends_with(suffix)) {
      ids.push_back(name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
    }
  }
  // The sort is plain lexicographic; the fixed-width time at the front of each id is what puts the
  // ids in claim order.
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::u16string NewClaimId(int64_t now) {
  char16_t id[64];
  // For example, now 0x1a and process 300 give "000000000000001a-0000012c", well within the 64
  // units.
  korvex::FormatTo(id, 64, u"%016I64x-%08x", now, korvex::platform::CurrentProcessId());
  return id;
}

ClaimOutcome ClaimWithRetry(const std::u16string& from, const std::u16string& to,
                            const Sleep& sleep) {
  ClaimOutcome outcome = korvex::platform::ClaimFile(from.c_str(), to.c_str());
  // This makes at most kClaimAttempts calls in all, with a pause before each retry (199 pauses of
  // 25 ms, about 5 s), and stops at the first outcome that is not Busy.
  for (int attempt = 1; outcome.result == ClaimResult::Busy && attempt < kClaimAttempts;
       ++attempt) {
    sleep(kClaimPauseMs);
    outcome = korvex::platform::ClaimFile(from.c_str(), to.c_str());
  }
  return outcome;
}

}  // namespace logrelay
