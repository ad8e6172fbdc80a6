/*
 * Runs the transmitter over each usage-log directory with one RequestContext and one
 * RequestSender, so the retry budget, composition time and counts span the whole run.
 * DeliverDirectory takes the directory's lock and settles what RestoreShadow finds. It then
 * delivers the existing spools, claims a non-empty usage log into a new spool and delivers that,
 * and last records the delivery time. DeliverSpool orders sending, shadow trim, moving rejected
 * lines and removing the spool so that a killed run leaves the spool for the next. A dry run reads
 * the same files through SpoolDelivery, without lock, claim or change.
 */
#include "transmitter.h"

#include <ctime>

#include "base/status_codes.h"
#include "logging/log.h"
#include "metering/line_defaults.h"
#include "metering/log_delivery.h"
#include "metering/time_text.h"
#include "platform/file.h"
#include "platform/file_claim.h"
#include "platform/folders.h"
#include "platform/host_facts.h"
#include "platform/process.h"
#include "shadow_trim.h"
#include "spool_delivery.h"
#include "webservice/soap_documents.h"

namespace logrelay {

using korvex::platform::ClaimResult;

namespace {

bool IsDirectory(const std::u16string& path) {
  const korvex::platform::FileAttributes attributes =
      korvex::platform::QueryFileAttributes(path.c_str());
  return attributes.exists && attributes.directory;
}

// A usage log in the way of deliveries that no claim can take: it would pass for an empty one.
// A directory, a FIFO, a device or a link to one is reported and never read.
bool IsUnusableLog(const DirectoryFiles& files) {
  const std::u16string path = files.UsageLog();
  // Only a directory shows in the attributes; other non-regular files show when an open reports
  // NotRegular. Any other open result, a missing log included, counts as usable.
  if (korvex::platform::QueryFileAttributes(path.c_str()).directory) {
    korvex::log::Error(u"The usage log '%s' is a directory; it cannot be delivered", path);
    return true;
  }
  korvex::platform::File probe;
  if (probe.Open(path.c_str(), korvex::platform::OpenMode::Read).kind !=
      korvex::platform::FileErrorKind::NotRegular) {
    return false;
  }
  korvex::log::Error(u"The usage log '%s' is not a regular file; it cannot be delivered", path);
  return true;
}

// A log that cannot be opened, or is empty, is not claimed.
bool HasContent(const std::u16string& path) {
  korvex::platform::File file;
  if (file.Open(path.c_str(), korvex::platform::OpenMode::Read).kind !=
      korvex::platform::FileErrorKind::None) {
    return false;
  }
  return file.Size() != 0;
}

// The rejected lines of a delivered spool join the directory's rejected-lines file.
bool KeepRejectedLines(const DirectoryFiles& files, const std::u16string& id) {
  using korvex::platform::File;
  using korvex::platform::FileErrorKind;
  using korvex::platform::OpenMode;
  const std::u16string path = files.SpoolRejected(id);
  File from;
  // No rejected file for this spool: there is nothing to move.
  if (from.Open(path.c_str(), OpenMode::Read).kind != FileErrorKind::None) return true;
  File to;
  // Append: the directory's file gathers the rejected lines of every spool and every run.
  if (to.Open(files.Rejected().c_str(), OpenMode::Append).kind != FileErrorKind::None) {
    korvex::log::Error(u"Unable to open '%s'", files.Rejected());
    return false;
  }
  char buffer[65536];
  for (;;) {
    const std::ptrdiff_t count = from.Read(buffer, sizeof buffer);
    // On any failure the spool's file stays, and DeliverSpool returns before removing the spool,
    // so the next run delivers the spool again.
    if (count < 0) return false;
    if (count == 0) break;
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(count)) {
      const std::size_t wrote = to.Write(buffer + done, static_cast<std::size_t>(count) - done);
      if (wrote == 0) {
        korvex::log::Error(u"Unable to write '%s' (error %d)", files.Rejected(), to.LastError());
        return false;
      }
      done += wrote;
    }
  }
  to.Commit();
  from.Close();
  to.Close();
  // The spool's file goes only after the appended lines were committed.
  if (korvex::platform::RemoveFile(path.c_str())) return true;
  korvex::log::Error(u"Unable to remove '%s'", path);
  return false;
}

// Delivers a claimed spool, then trims the shadow copy, keeps the rejected lines and removes the
// spool, in this order: a run killed anywhere leaves the spool, and the next one starts again
// from it (the server drops what it already holds).
ExitStatus DeliverSpool(const DirectoryFiles& files, const std::u16string& id,
                        RequestSender& sender, const RequestContext& context,
                        const Environment& environment, int64_t& rejected) {
  SpoolDelivery delivery(sender, context, false);
  IdentityKeys delivered;
  const ExitStatus status = delivery.Deliver(files.Spool(id), files.SpoolRejected(id), delivered);
  // Rejected lines are counted even when the delivery fails.
  rejected += delivery.Rejected();
  // On failure the spool and the shadow copy are left as they are.
  if (status != ExitStatus::Delivered) return status;
  // The shadow copy is trimmed before the spool goes, so until the trim is done the spool still
  // holds the lines.
  if (!TrimShadow(files, id, delivered, environment.sleep)) return ExitStatus::LocalFiles;
  if (!KeepRejectedLines(files, id)) return ExitStatus::LocalFiles;
  if (delivery.Rejected() > 0) {
    korvex::log::Warning(u"%I64d lines of '%s' cannot be sent; they are kept in '%s'",
                         delivery.Rejected(), files.Spool(id), files.Rejected());
  }
  const std::u16string spool = files.Spool(id);
  // Removing the spool is the last step; if it fails, everything above is repeated next run.
  if (!korvex::platform::RemoveFile(spool.c_str())) {
    korvex::log::Error(u"Unable to remove the delivered '%s'; it will be sent again", spool);
    return ExitStatus::LocalFiles;
  }
  korvex::log::Info(u"Delivered '%s': %I64d records", spool, delivery.Records());
  return ExitStatus::Delivered;
}

// Shows what would be sent from the directory, changing nothing.
ExitStatus ShowDirectory(const DirectoryFiles& files, RequestSender& sender,
                         const RequestContext& context, int64_t& rejected) {
  // Spools first, then the usage log as it is, unclaimed: the same order in which a real run
  // delivers them.
  std::vector<std::u16string> paths;
  for (const std::u16string& id : files.SpoolIds())
    paths.push_back(files.Spool(id));
  // An unusable usage log ends the dry run before any spool is shown.
  if (IsUnusableLog(files)) return ExitStatus::LocalFiles;
  if (HasContent(files.UsageLog())) paths.push_back(files.UsageLog());
  for (const std::u16string& path : paths) {
    SpoolDelivery delivery(sender, context, true);
    IdentityKeys delivered;
    // No rejected path: a dry run writes none.
    const ExitStatus status = delivery.Deliver(path, {}, delivered);
    rejected += delivery.Rejected();
    if (status != ExitStatus::Delivered) return status;
  }
  return ExitStatus::Delivered;
}

}  // namespace

Environment SystemEnvironment() {
  return Environment{
      [] { return korvex::CurrentUnixTime(); },
      [](uint32_t milliseconds) { korvex::platform::SleepMilliseconds(milliseconds); },
      &SendUsageBatch,
  };
}

ExitStatus DeliverDirectory(const std::u16string& directory, bool dryRun, RequestSender& sender,
                            const RequestContext& context, const Environment& environment,
                            int64_t& rejected) {
  if (!IsDirectory(directory)) {
    korvex::log::Error(u"Usage-log directory '%s' is missing or not a directory", directory);
    return ExitStatus::LocalFiles;
  }
  const DirectoryFiles files(directory);
  // A dry run returns before the lock: it takes none and changes no file.
  if (dryRun) return ShowDirectory(files, sender, context, rejected);

  korvex::platform::LockFile lock;
  switch (lock.TryAcquire(files.Lock().c_str())) {
    case korvex::platform::LockFile::Result::Acquired:
      break;
    // Another process holds the lock: this directory is left to it and reported as AlreadyRunning.
    case korvex::platform::LockFile::Result::HeldElsewhere:
      korvex::log::Warning(u"Another transmitter is delivering '%s'", directory);
      return ExitStatus::AlreadyRunning;
    case korvex::platform::LockFile::Result::Failed:
      korvex::log::Error(u"Unable to lock '%s' (error %d)", files.Lock(), lock.LastError());
      return ExitStatus::LocalFiles;
  }

  // Leftover keep and trim files are settled before new deliveries add to the shadow copy.
  if (!RestoreShadow(files, environment.sleep)) return ExitStatus::LocalFiles;
  for (const std::u16string& id : files.SpoolIds()) {
    const ExitStatus status = DeliverSpool(files, id, sender, context, environment, rejected);
    // The first failing spool ends this directory: later spools, the usage log and the delivery
    // time wait for another run.
    if (status != ExitStatus::Delivered) return status;
  }
  if (IsUnusableLog(files)) return ExitStatus::LocalFiles;
  if (HasContent(files.UsageLog())) {
    std::u16string id = NewClaimId(environment.now());
    // An id already taken by a spool gets an x appended until it is free, e.g. id, idx, idxx.
    while (korvex::platform::QueryFileAttributes(files.Spool(id).c_str()).exists)
      id += u"x";
    const auto claim = ClaimWithRetry(files.UsageLog(), files.Spool(id), environment.sleep);
    // A Missing claim is no error: there is nothing to deliver.
    if (claim.result == ClaimResult::Claimed) {
      const ExitStatus status = DeliverSpool(files, id, sender, context, environment, rejected);
      if (status != ExitStatus::Delivered) return status;
    } else if (claim.result != ClaimResult::Missing) {
      korvex::log::Error(u"Unable to claim '%s' (error %d)", files.UsageLog(), claim.error);
      return ExitStatus::LocalFiles;
    }
  }
  // Reached only when every spool of the directory was delivered, so the recorded time never runs
  // ahead of a failure.
  if (korvex::RecordDelivery(directory, environment.now()) != korvex::kOk) {
    return ExitStatus::LocalFiles;
  }
  return ExitStatus::Delivered;
}

RunReport RunTransmitter(const Options& options, const Environment& environment) {
  RunReport report;
  std::vector<std::u16string> directories;
  // A directory asked for replaces the registered ones.
  if (options.directory) {
    directories.push_back(*options.directory);
  } else {
    for (const korvex::RegisteredDirectory& registered : korvex::RegisteredDirectories()) {
      directories.push_back(registered.location);
    }
  }
  if (directories.empty()) {
    korvex::log::Info(u"No usage-log directory is registered: nothing to deliver");
    return report;
  }

  korvex::LineDefaults defaults;
  RequestContext context;
  // One composition time, read once, serves every request of the run.
  context.composedAt = korvex::UploadTime(environment.now(), true);
  context.country = korvex::platform::LocaleName(korvex::platform::ThreadLocaleId(),
                                                 korvex::platform::LocaleField::Country);
  context.defaults = &defaults;
  RequestSender sender(environment.send, environment.sleep,
                       options.once ? 0 : int64_t{options.retrySeconds} * 1000);

  // Every directory is tried even after one fails; the report keeps the first status other than
  // Delivered.
  for (const std::u16string& directory : directories) {
    const ExitStatus status =
        DeliverDirectory(directory, options.dryRun, sender, context, environment, report.rejected);
    if (status != ExitStatus::Delivered && report.status == ExitStatus::Delivered) {
      report.status = status;
    }
  }
  // One sender served every directory, so its counts cover the whole run.
  report.counts = sender.Counts();
  korvex::log::Info(
      u"Delivered %I64d records in %I64d requests; the server already held %I64d of them; "
      u"%I64d lines could not be sent",
      report.counts.records, report.counts.requests, report.counts.duplicates, report.rejected);
  return report;
}

}  // namespace logrelay
