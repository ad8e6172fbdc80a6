// One request of the usage-logging service: up to 1,000 records of one usage list, sent as the
// "LogUsage" call with its batch identity, and the reply read into an outcome.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "metering/line_defaults.h"

namespace logrelay {

inline constexpr std::size_t kMaxRecordsPerRequest = 1000;

// A line of the usage log that holds a valid record, with the identity the service keeps the
// record by. The line is kept rather than the record, which is many times its size; it is read
// again when the request is composed.
struct PendingLine {
  std::string bytes;        // without the line break
  std::u16string identity;  // 40 lower-case hexadecimal digits
};

// One usage list's records for one request: product id, feature string, server, site key and
// client attributes are those of the first line for all.
struct UsageBatch {
  std::vector<PendingLine> lines;
  std::u16string Identity() const;  // from the record identities, in order
};

enum class RequestResult {
  Acknowledged,
  Transient,  // not reached, timed out, busy, or a reply that cannot be read: worth another try
  Refused,    // a fault or a status that a resend would only repeat
};

struct RequestOutcome {
  RequestResult result = RequestResult::Transient;
  int32_t code = 0;         // the call's result (transport code, -14002, the reply's status)
  int64_t stored = -1;      // as the reply counts them; -1 when it does not
  int64_t duplicates = -1;  // likewise
};

// What the requests of a run share: when they were composed, the host's country, and the
// configured values a "0" in a line stands for.
struct RequestContext {
  std::u16string composedAt;  // cTime
  std::u16string country;
  korvex::LineDefaults* defaults = nullptr;
};

// Whether a failure means the server could not be reached or was busy, rather than a reply
// that refused or could not be read.
bool IsUnreachable(int32_t code);

// Posts the batch to the server its records name and reads the reply.
RequestOutcome SendUsageBatch(const UsageBatch& batch, const RequestContext& context);

// The request's text, as it would be posted.
std::u16string UsageRequestText(const UsageBatch& batch, const RequestContext& context);

// The identity of a usage-log line: the SHA-1 of its bytes without the line break, in hex.
std::u16string LineIdentity(std::string_view line);
// The first 64 bits of an identity, for sets of identities held in memory.
uint64_t IdentityKey(std::u16string_view identity);

}  // namespace logrelay
