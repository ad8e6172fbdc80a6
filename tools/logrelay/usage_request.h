// One request of the usage-logging service: up to 1,000 records of one usage list, sent as the
// usage-logging call with its batch identity, and the reply read into an outcome.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "metering/line_defaults.h"
#include "metering/usage_record.h"
#include "protocol/identity.h"
#include "protocol/usage_protocol.h"
#include "webservice/soap_documents.h"

namespace logrelay {

inline constexpr std::size_t kMaxRecordsPerRequest = korvex::protocol::kMaxRecordsPerRequest;

// The identity of a usage-log line: the SHA-1 of its bytes without the line break.
struct LineIdentity {
  std::array<char, korvex::protocol::kIdentityLength> hex;  // lower-case hexadecimal digits
  uint64_t key;  // the first 64 bits, for sets of identities held in memory

  std::string_view Text() const { return {hex.data(), hex.size()}; }
};
LineIdentity IdentifyLine(std::string_view line);

// The identity keys of a spool's records, sorted once the spool is read. A deque grows without
// moving what it holds: a large spool never needs room for its keys twice.
using IdentityKeys = std::deque<uint64_t>;

// One usage list's records for one request, kept as the text of their record elements as they
// are posted (a record itself is many times the size of its text). Product id, feature string,
// server, site key and client attributes are those of the first record for all.
class UsageBatch {
 public:
  korvex::UsageListHeader header;  // cTime and country come from the request's context
  std::u16string server;           // as the records name it: "0" or empty for the configured one

  std::size_t Size() const { return size_; }
  const std::string& Records() const { return records_; }
  // Adds a record with its identity; the first one sets the keys.
  void Add(const korvex::UsageRecord& record, const LineIdentity& identity);
  void Clear();
  std::u16string Identity() const;  // from the record identities, in order

 private:
  std::string records_;     // the record elements, each with its identity
  std::string identities_;  // each record's identity and a line feed: what Identity() hashes
  std::size_t size_ = 0;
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

// The request's body, as it would be posted.
std::string UsageRequestText(const UsageBatch& batch, const RequestContext& context);

}  // namespace logrelay
