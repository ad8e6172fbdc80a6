/*
 * Posts LogUsage requests to a running server, each on a fresh raw HTTP connection, and reads the
 * integer Status, Stored and Duplicates elements of the reply. It also builds numbered test
 * batches in which record n carries the SHA-1 of "usage line n" as its rID. NumberedBatch and
 * NumberedIds share the Line text, so a test can compare the ids it sent with the ids it expects
 * stored.
 */
#include "usage_posting.h"

#include <cstdio>
#include <optional>
#include <stdexcept>

#include "raw_http_client.h"
#include "services/soap_services.h"
#include "services/usage_batch.h"
#include "soap_post.h"

namespace plexon::test {

namespace {

// Parses the integer right after the first "<name>" tag. std::stoi skips leading blanks and stops
// at the first non-digit, so "<Stored>3</Stored>" gives 3. A missing tag, or text that starts no
// number or overflows int, gives nullopt.
std::optional<int> Element(const std::string& body, const std::string& name) {
  const std::string open = "<" + name + ">";
  const auto start = body.find(open);
  if (start == std::string::npos) return std::nullopt;
  try {
    return std::stoi(body.substr(start + open.size()));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string Line(int n) {
  std::string line = "usage line ";
  line += std::to_string(n);
  return line;
}

// Minute n of January 2020: long past, so that no clock counts it as the future.
std::string Minute(int n) {
  char text[32];
  // The day is 1 + n / 1440, followed by the hour and minute within that day: n = 1500 gives
  // "2020-01-02T01:00".
  std::snprintf(text, sizeof text, "2020-01-%02dT%02d:%02d", 1 + n / 1440, n / 60 % 24, n % 60);
  return text;
}

}  // namespace

Reply PostUsage(int port, const std::string& body) {
  Reply reply;
  std::optional<testing::RawResponse> result;
  try {
    testing::RawHttpClient client(port);
    if (client.Send(testing::SoapPost(kUsageLoggingPath, testing::kLogUsageAction, body)))
      result = client.ReadResponse();
  } catch (const std::runtime_error&) {
    return reply;  // no connection: the server is gone
  }
  // A failed send, an unread response or any status but 200 keeps status at -1. A 200 reply
  // without a Status element also reads as -1, while missing counts read as 0.
  if (!result || result->status != 200) return reply;
  reply.status = Element(result->body, "Status").value_or(-1);
  reply.stored = Element(result->body, "Stored").value_or(0);
  reply.duplicates = Element(result->body, "Duplicates").value_or(0);
  return reply;
}

RequestText NumberedBatch(int first, int count, bool reversed) {
  RequestText request;
  // The composition time falls in February 2020, after every minute the January records use.
  Set(request.list, "cTime", "2020-02-01T00:00:00-00:00");
  for (int i = 0; i < count; ++i) {
    // first = 10 and count = 3 give 10, 11, 12, or 12, 11, 10 when reversed. Each record ends on
    // the minute after its start.
    const int n = reversed ? first + count - 1 - i : first + i;
    request.records.push_back(RequestText::Record(Line(n), Minute(n), Minute(n + 1)));
  }
  return request;
}

std::set<std::string> NumberedIds(int first, int count) {
  std::set<std::string> ids;
  for (int n = first; n < first + count; ++n)
    ids.insert(Sha1Hex(Line(n)));
  return ids;
}

}  // namespace plexon::test
