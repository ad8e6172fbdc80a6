// The usage-logging protocol's vocabulary: the service, its call, the element and attribute
// names of a request and a reply, and the limits of a request. Every program that writes or reads
// a usage request takes its names from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korvex::protocol {

inline constexpr std::string_view kEnvelopeNamespace = "http://schemas.xmlsoap.org/soap/envelope/";
// The namespace of the service's methods and reply elements.
inline constexpr std::string_view kServiceNamespace =
    "http://www.tarnell.com/plexonserver/webservices/";
inline constexpr std::string_view kUsageLoggingPath = "/rvc/ws/usagelogging.asmx";

// The call: LogUsage with its one argument, the batch identity, which holds the usage list.
inline constexpr std::string_view kLogUsageMethod = "LogUsage";
inline constexpr std::string_view kBatchIdArgument = "batchId";
inline constexpr std::string_view kUsageListElement = "lics";
inline constexpr std::string_view kRecordElement = "rec";
inline constexpr std::string_view kListVersion = "1.0";

// The most records one request holds.
inline constexpr std::size_t kMaxRecordsPerRequest = 1000;
// How far past the server's clock a period may end: a heartbeat line names the end of the period
// it opens, and a client's clock may run ahead, but a week is a broken clock or a forged record.
inline constexpr int64_t kMaxFutureSeconds = 7 * 24 * 3600;

// The reply: LogUsageResponse with these elements.
inline constexpr std::string_view kResponseSuffix = "Response";
inline constexpr std::string_view kStatusElement = "Status";
inline constexpr std::string_view kMessageElement = "Message";
inline constexpr std::string_view kStoredElement = "Stored";
inline constexpr std::string_view kDuplicatesElement = "Duplicates";

// The reply's statuses.
enum ReplyStatus : int32_t {
  kStatusStored = 0,      // every record is stored, now or before
  kStatusUnreadable = 1,  // the request cannot be read; nothing stored
  kStatusRefused = 2,     // the site key or product is not accepted
  kStatusBusy = 3,        // try later; nothing stored
};

}  // namespace korvex::protocol
