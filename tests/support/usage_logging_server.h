// A usage-logging service on a loopback port for tests of the log transmitter: it answers the
// LogUsage call, keeps the records it stored by record identity, counts what it received, and
// can be told to fail in the ways a real service or network fails.
//
// Only non-empty POSTs to the service path are usage requests. The empty probe POST that
// precedes each of them gets a plain 200 and counts for nothing; other paths get 404. When the
// next usage request is to meet a broken connection, the probe's reply closes its connection, so
// that the request comes on a fresh one: a client's transport replays a request, unseen, when a
// kept-alive connection breaks, but not when a fresh one does.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/usage_protocol.h"
#include "support/loopback_server.h"
#include "support/small_xml.h"

namespace korvex::test {

using protocol::kMaxRecordsPerRequest;
using protocol::kUsageLoggingPath;
inline constexpr std::string_view kLogUsageAction =
    "\"http://www.tarnell.com/plexonserver/webservices/LogUsage\"";

// How the server answers one usage request instead of (or besides) its normal answer.
struct UsageFault {
  enum class Kind {
    None,                // the normal answer
    Status,              // LogUsageResponse with `value` as Status; nothing stored
    SoapFault,           // soap:Fault with HTTP status `value` (500 as SOAP asks); nothing stored
    HttpStatus,          // HTTP status `value` with a short non-XML body; nothing stored
    Delay,               // the normal answer, `value` milliseconds late
    Disconnect,          // the connection is reset, no reply; nothing stored
    NotXml,              // 200 with a body that is not XML; nothing stored
    Dtd,                 // 200 with Status 0 in a document carrying a DTD; nothing stored
    BareStatus,          // stores, then answers only <Status>0</Status>
    StoreThenDisconnect  // stores, then resets the connection without a reply
  };
  Kind kind = Kind::None;
  int value = 0;

  static UsageFault None() { return {}; }
  static UsageFault Status(int status) { return {Kind::Status, status}; }
  static UsageFault SoapFault(int httpStatus = 500) { return {Kind::SoapFault, httpStatus}; }
  static UsageFault HttpStatus(int status) { return {Kind::HttpStatus, status}; }
  static UsageFault Delay(int milliseconds) { return {Kind::Delay, milliseconds}; }
  static UsageFault Disconnect() { return {Kind::Disconnect, 0}; }
  static UsageFault NotXml() { return {Kind::NotXml, 0}; }
  static UsageFault Dtd() { return {Kind::Dtd, 0}; }
  static UsageFault BareStatus() { return {Kind::BareStatus, 0}; }
  static UsageFault StoreThenDisconnect() { return {Kind::StoreThenDisconnect, 0}; }
};

// One usage request as the server read it.
struct UsageRequest {
  int connection = 0;  // as RecordedRequest::connection
  std::string soapAction;
  std::string batchId;
  // Whether batchId is the SHA-1 of the record identities as the protocol defines it.
  bool batchIdMatches = false;
  XmlAttributes lics;
  std::vector<XmlAttributes> recs;
  // Why the request could not be read (answered with Status 1); empty when it was read.
  std::string problem;
  UsageFault fault;  // what the server was told to do with it
};

struct UsageCounts {
  int requests = 0;    // usage requests received (probes not counted)
  int records = 0;     // "rec" elements in requests that could be read
  int stored = 0;      // records stored
  int duplicates = 0;  // records whose identity was already held
  int refused = 0;     // requests answered with Status 1 because they could not be read
};

class UsageLoggingServer {
 public:
  // Listens on `port` (0: any free one); throws std::runtime_error when it cannot.
  explicit UsageLoggingServer(uint16_t port = 0);
  UsageLoggingServer(const UsageLoggingServer&) = delete;
  UsageLoggingServer& operator=(const UsageLoggingServer&) = delete;

  uint16_t Port() const { return http_.Port(); }
  // "127.0.0.1:port", as a server setting names it.
  std::u16string Address() const { return http_.Address(); }

  // The next usage requests meet these faults, one each, after any still queued.
  void QueueFaults(std::vector<UsageFault> faults);
  // What every usage request meets once the queue is used up (at first: None).
  void SetDefaultFault(UsageFault fault);

  UsageCounts Counts() const;
  std::set<std::string> Records() const;
  std::vector<UsageRequest> UsageRequests() const;
  // Every HTTP request, probes included.
  std::vector<RecordedRequest> HttpRequests() const { return http_.Requests(); }

 private:
  HttpReply Handle(const RecordedRequest& request);
  // What the next usage request meets.
  UsageFault NextFault() const;
  // Stores the records of a request that was read: {stored, duplicates}.
  std::pair<int, int> Store(const UsageRequest& request);

  mutable std::mutex mutex_;
  std::deque<UsageFault> faults_;
  UsageFault defaultFault_;
  UsageCounts counts_;
  std::set<std::string> records_;
  std::vector<UsageRequest> requests_;

  // Last, so that its thread stops before the state it uses goes.
  LoopbackServer http_;
};

// The SHA-1 of the bytes in lower-case hexadecimal: a record's identity is that of its line.
std::string Sha1Hex(std::string_view bytes);

// The batch identity of record identities: lower-case hexadecimal SHA-1 of each identity followed
// by a line feed.
std::string BatchIdentity(const std::vector<std::string>& recordIds);

}  // namespace korvex::test
