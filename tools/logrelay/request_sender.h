// Sending the requests of one run: each is tried again after a pause that doubles, while the
// run's retry budget lasts; the pauses of all requests together stay within it.
#pragma once

#include <cstdint>
#include <functional>

#include "directory_files.h"
#include "usage_request.h"

namespace logrelay {

struct SendCounts {
  int64_t requests = 0;    // acknowledged
  int64_t records = 0;     // in acknowledged requests
  int64_t stored = 0;      // as the replies count them
  int64_t duplicates = 0;  // likewise
  int64_t attempts = 0;    // every post, failed ones too
};

class RequestSender {
 public:
  using Send = std::function<RequestOutcome(const UsageBatch&, const RequestContext&)>;

  // `retryMilliseconds` 0: one attempt per request.
  RequestSender(Send send, Sleep sleep, int64_t retryMilliseconds)
      : send_(std::move(send)), sleep_(std::move(sleep)), budget_(retryMilliseconds) {}

  // Acknowledged, or the failure after which the spool has to wait for another run.
  RequestOutcome Deliver(const UsageBatch& batch, const RequestContext& context);

  const SendCounts& Counts() const { return counts_; }

 private:
  Send send_;
  Sleep sleep_;
  int64_t budget_;  // milliseconds of pauses left
  SendCounts counts_;
};

}  // namespace logrelay
