// A run of the log transmitter: every registered usage-log directory (or the one asked for) is
// locked, what an interrupted run left is finished, earlier spools are delivered, the usage log
// is claimed and delivered, the shadow copy trimmed and the delivery time advanced.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "directory_files.h"
#include "exit_status.h"
#include "options.h"
#include "request_sender.h"

namespace logrelay {

// What a run takes from its surroundings; tests give their own.
struct Environment {
  std::function<int64_t()> now;  // seconds since 1970
  Sleep sleep;
  RequestSender::Send send;
};
Environment SystemEnvironment();

struct RunReport {
  ExitStatus status = ExitStatus::Delivered;
  SendCounts counts;
  int64_t rejected = 0;
};

RunReport RunTransmitter(const Options& options, const Environment& environment);

// One directory of a run.
ExitStatus DeliverDirectory(const std::u16string& directory, bool dryRun, RequestSender& sender,
                            const RequestContext& context, const Environment& environment,
                            int64_t& rejected);

}  // namespace logrelay
