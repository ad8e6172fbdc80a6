// The files of one usage-log directory as the transmitter sees them:
//   license.log             the usage log the library appends to
//   licbkup.log             its shadow copy
//   license.<id>.spool      a claimed usage log, touched only by the transmitter until delivered
//   license.<id>.rejected   lines of that spool that cannot be sent, until they join...
//   license.rejected        ...every line that could never be sent, kept for people
//   licbkup.<id>.trim       the shadow copy claimed after spool <id> was delivered
//   licbkup.<id>.keep       what of it is not yet delivered, on its way back into licbkup.log
//   logrelay.lock           held by the transmitter delivering the directory
// <id> is the claim's time and process, so that spools sort in the order they were claimed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_claim.h"

namespace logrelay {

using Sleep = std::function<void(uint32_t milliseconds)>;

class DirectoryFiles {
 public:
  explicit DirectoryFiles(std::u16string directory) : directory_(std::move(directory)) {}

  const std::u16string& Directory() const { return directory_; }
  std::u16string UsageLog() const { return Path(u"license.log"); }
  std::u16string Shadow() const { return Path(u"licbkup.log"); }
  std::u16string Rejected() const { return Path(u"license.rejected"); }
  std::u16string Lock() const { return Path(u"logrelay.lock"); }
  std::u16string Spool(const std::u16string& id) const { return Named(u"license.", id, u".spool"); }
  std::u16string SpoolRejected(const std::u16string& id) const {
    return Named(u"license.", id, u".rejected");
  }
  std::u16string Trim(const std::u16string& id) const { return Named(u"licbkup.", id, u".trim"); }
  std::u16string Keep(const std::u16string& id) const { return Named(u"licbkup.", id, u".keep"); }
  std::u16string KeepPartial(const std::u16string& id) const {
    return Named(u"licbkup.", id, u".keep-partial");
  }

  // The ids of the files of a kind present in the directory, in claim order.
  std::vector<std::u16string> SpoolIds() const { return Ids(u"license.", u".spool"); }
  std::vector<std::u16string> TrimIds() const { return Ids(u"licbkup.", u".trim"); }
  std::vector<std::u16string> KeepIds() const { return Ids(u"licbkup.", u".keep"); }

 private:
  std::u16string Path(const char16_t* name) const;
  std::u16string Named(const char16_t* prefix, const std::u16string& id,
                       const char16_t* suffix) const;
  std::vector<std::u16string> Ids(std::u16string_view prefix, std::u16string_view suffix) const;

  std::u16string directory_;
};

// A new claim id: the time in 16 hexadecimal digits, then the process id.
std::u16string NewClaimId(int64_t now);

// Renames `from` to `to` for the transmitter alone (see ClaimFile), trying again for a while when
// an appender has the file open (Windows refuses the rename then).
korvex::platform::ClaimOutcome ClaimWithRetry(const std::u16string& from, const std::u16string& to,
                                              const Sleep& sleep);

}  // namespace logrelay
