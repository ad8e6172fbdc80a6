/*
 * Sends one batch through send_ and sends it again after failures, with a doubling pause, until it
 * is acknowledged, refused, or the retry budget budget_ runs out. counts_ adds up every attempt
 * and, on acknowledgement, the requests, records, stored and duplicate totals. budget_ is kept
 * across calls, so the retries of all batches share one time allowance.
 */
#include "request_sender.h"

#include <algorithm>

#include "logging/log.h"

namespace logrelay {

namespace {
constexpr int64_t kFirstPauseMs = 500;
constexpr int64_t kLongestPauseMs = 30000;
}  // namespace

RequestOutcome RequestSender::Deliver(const UsageBatch& batch, const RequestContext& context) {
  int64_t pause = kFirstPauseMs;
  for (;;) {
    ++counts_.attempts;
    const RequestOutcome outcome = send_(batch, context);
    if (outcome.result == RequestResult::Acknowledged) {
      ++counts_.requests;
      counts_.records += static_cast<int64_t>(batch.Size());
      if (outcome.stored > 0) counts_.stored += outcome.stored;
      if (outcome.duplicates > 0) counts_.duplicates += outcome.duplicates;
      if (outcome.duplicates > 0) {
        korvex::log::Info(u"The server already held %I64d of %d records of batch %s",
                          outcome.duplicates, static_cast<int32_t>(batch.Size()), batch.Identity());
      }
      return outcome;
    }
    // A refusal is never retried, and an empty budget leaves one attempt per batch.
    if (outcome.result == RequestResult::Refused || budget_ <= 0) return outcome;
    // With a budget of 1200 ms the waits are 500 ms, then min(1000, 700) = 700 ms; the next
    // failure returns once the budget reaches 0.
    const int64_t wait = std::min({pause, budget_, kLongestPauseMs});
    korvex::log::Warning(u"Delivery failed (%d); trying again in %I64d ms", outcome.code, wait);
    sleep_(static_cast<uint32_t>(wait));
    budget_ -= wait;
    pause *= 2;
  }
}

}  // namespace logrelay
