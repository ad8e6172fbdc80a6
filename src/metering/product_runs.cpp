#include "metering/product_runs.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "base/status_codes.h"
#include "base/text.h"
#include "config/connection_settings.h"
#include "config/reg_key.h"
#include "identity/client_attribute_handles.h"
#include "identity/client_attributes.h"
#include "logging/log.h"
#include "metering/background_work.h"
#include "metering/client_run_map.h"
#include "metering/heartbeat.h"
#include "metering/log_delivery.h"
#include "metering/product_runs_testing.h"
#include "metering/send_logs_flag.h"
#include "metering/start_settings.h"
#include "metering/time_text.h"
#include "metering/usage_log_files.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/threads.h"

namespace korvex {
namespace {

constexpr const char16_t* kVersionValue = u"Version";

// A run handed to a thread of its own: the thread owns the record once it runs, and the start
// waits until the run has been written.
class PendingRun {
 public:
  explicit PendingRun(std::unique_ptr<RunRecord> record) : record_(std::move(record)) {}

  // Writes the run and starts log delivery if it is due, then lets the start return: nothing of
  // the library may log through a host's logger once the host has gone on, perhaps to its exit.
  void Complete() {
    startLicense(std::move(record_));
    {
      std::lock_guard<std::mutex> guard(lock_);
      completed_ = true;
    }
    written_.notify_all();
  }

  bool WaitUntilCompleted(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> guard(lock_);
    return written_.wait_for(guard, limit, [this] { return completed_; });
  }

 private:
  std::unique_ptr<RunRecord> record_;
  const BackgroundWork work_;  // from the hand-over until the run's thread lets go of it
  std::mutex lock_;
  std::condition_variable written_;
  bool completed_ = false;
};

const char16_t* EntryName(RunType type) {
  switch (type) {
    case kRunTypeDesktop:
      return u"StartDesktopLicense";
    case kRunTypeClient:
      return u"StartClientLicense";
    default:
      return u"StartServerLicense";
  }
}

bool IsVersionText(std::u16string_view version) {
  for (const char16_t c : version) {
    if ((c < u'0' || c > u'9') && c != u'.') return false;
  }
  return true;
}

// Renders the host's attribute set into the record; false for a handle the library did not make.
bool RenderAttributes(const ClientAttributesStruct* attributes, UsageRecord& record) {
  const ClientAttributesLease lease(attributes);
  if (!lease) {
    ClientAttributesLease::Refuse();
    return false;
  }
  char16_t text[kClientAttributesCapacity] = {};
  GenerateClientAttributesString(text, kClientAttributesCapacity, *attributes);
  CopyCut(record.ClientAttributes, text);
  return true;
}

// Builds the record of a request whose version text has passed, with the product's settings as
// the store held them under `storeToken`. False for a refused handle.
bool BuildRecord(const RunRequest& request, uint64_t storeToken, UsageRecord& record) {
  const StartSettings settings = KeptStartSettings(request.productId, storeToken);
  if (request.type == kRunTypeDesktop) {
    record.ClearAndStamp();
    record.productID = request.productId;
    CopyCut(record.ActKey, settings.siteKey);
    CopyCut(record.ServerName, ReportServerName(settings.server));
  } else {
    const bool client = request.type == kRunTypeClient;
    record.SetIdentity(client ? request.hostName : nullptr, client ? request.hostSid : nullptr,
                       request.userName, request.userSid);
    record.startTime = CurrentUnixTime();
    record.productID = request.productId;
  }
  CopyCut(record.Version, request.version ? request.version : u"");

  // Minutes to seconds in 32 bits, as the duration is kept.
  record.duration = request.minutes * 60u;
  record.endTime = record.startTime + record.duration;
  record.SetFeatureString(request.featureString);
  if (request.attributes && !RenderAttributes(request.attributes, record)) return false;
  if (request.defaultAttributes) CopyCut(record.ClientAttributes, DefaultClientAttributesText());
  if (request.type != kRunTypeDesktop) {
    CopyCut(record.ActKey, request.siteKey ? std::u16string_view(request.siteKey)
                                           : std::u16string_view(settings.siteKey));
    CopyCut(record.ServerName, ReportServerName(settings.server));
  }
  record.runType = request.type;
  return true;
}

}  // namespace

int32_t StartRun(const RunRequest& request) {
  try {
    log::Trace(u"%s", EntryName(request.type));
    const char16_t* version = request.version ? request.version : u"";
    if (!IsVersionText(version)) {
      log::Warning(u"Invalid version string '%s'", version);
      return kRunRefused;
    }
    // Taken before anything is read from the store, so that a change after it shows next time.
    const uint64_t storeToken = platform::StoreChangeToken();
    UsageRecord record;
    if (!BuildRecord(request, storeToken, record)) return kRunRefused;
    // The one check of the values the start has; what completing the run fills in is checked then.
    const std::optional<RunRecord> run = RunRecord::Check(record);
    if (request.type == kRunTypeDesktop) log::Trace(u"License Created");
    if (run) {
      if (request.type == kRunTypeDesktop) log::Trace(u"License Valid");
      StartProductRun(*run, storeToken);
      return kRunAccepted;
    }
    if (request.type == kRunTypeServer) log::Error(u"License is not valid");
    return kRunRefused;
  } catch (const std::exception& e) {
    log::Error(u"exception starting license '%S'", e.what());
  } catch (...) {
    log::Error(u"exception starting license '%S'", "unknown exception");
  }
  return kRunRefused;
}

void StartProductRun(const RunRecord& started, uint64_t storeToken) {
  const UsageRecord& record = started.get();
  if (record.duration == 0) {
    log::Trace(u"Not starting a zero duration license");
    return;
  }
  log::Trace(u"Starting license type %d", record.runType);
  auto copy = std::make_unique<RunRecord>(started);
  RecordVersion(record, storeToken);

  const bool desktop = record.runType == kRunTypeDesktop;
  // The record is valid: whether it can be completed here depends on its identity alone.
  if (!desktop && record.HasIdentity()) {
    startLicense(std::move(copy));
    return;
  }
  // The thread owns the copy once it runs; until then the pending run keeps it, so that a thread
  // that cannot be started leaves the run to this thread rather than losing it.
  auto run = std::make_shared<PendingRun>(std::move(copy));
  platform::PinLibrary();
  uint32_t error = 0;
  // At the starting thread's priority, not the lowest: the start waits for this thread, and a
  // thread at the lowest priority waits behind every busy thread of the machine.
  if (!platform::StartDetachedThread([run] { run->Complete(); }, false, &error)) {
    log::Warning(u"Unable to start license thread (GLE=%d); completing the run here",
                 static_cast<int32_t>(error));
    run->Complete();
    return;
  }
  // The start returns once the run is written: a host that exits right after its start, or that
  // unloads the library, still has its run in both usage-log files.
  // The run is normally written within milliseconds; a start that waited the limit returns, and
  // the run is completed behind it (and waited for again at a normal exit).
  const std::chrono::milliseconds limit = platform::CurrentServices().startWaitLimit;
  if (!run->WaitUntilCompleted(limit)) {
    log::Warning(u"License thread still busy after %d ms; the run is completed in the background",
                 static_cast<int32_t>(limit.count()));
  }
}

int32_t startLicense(std::unique_ptr<RunRecord> run) {
  try {
    log::Trace(u"Starting license thread for type %d pID %d", run->get().runType,
               run->get().productID);
    const std::optional<ValidRecord> record = run->CompleteIdentity();
    if (!record) {
      log::Error(u"Trying to start an invalid license");
      return kOk;
    }
    switch (record->get().runType) {
      case kRunTypeDesktop:
        AddRecordToLog(
            HeartbeatList::Instance().AddToHeartbeat(std::make_unique<ValidRecord>(*record)));
        break;
      case kRunTypeClient:
        if (ClientRunMap::Instance().CheckLicense(record->get()) == kClientRunNew) {
          AddRecordToLog(*record);
        }
        break;
      case kRunTypeServer:
        AddRecordToLog(*record);
        break;
      default:
        log::Warning(u"Bad request type in startLicense");
        break;
    }
    if (SendLogsRequested()) StartLogTransmitter(false);
  } catch (const std::exception& e) {
    log::Error(u"exception in startLicense: %S", e.what());
  } catch (...) {
    log::Error(u"exception in startLicense: %S", "unknown exception");
  }
  return kOk;
}

int32_t ReadRecordedVersion(int32_t product, const char16_t* featureString,
                            std::u16string& version) {
  version.clear();
  const std::u16string feature =
      FeatureKeyPath(product, featureString ? featureString : std::u16string_view());
  DualReadRegKey featureKey(feature.c_str());
  if (!feature.empty() && featureKey.OpenForRead() == kOk) {
    featureKey.GetString(kVersionValue, version);
  } else {
    DualReadRegKey productKey(ProductKeyPath(product).c_str());
    productKey.GetString(kVersionValue, version);
  }
  return version.empty() ? kRegStatusNotFound : kOk;
}

namespace testing {

bool WaitForRunThreads() {
  return WaitForBackgroundWork(std::chrono::minutes(1));
}

}  // namespace testing
}  // namespace korvex
