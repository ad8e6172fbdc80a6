// The asynchronous front's components on their own: the framing checks, quoting, deadlines, the
// backlog, the connection quota and the open-file limit.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "http/address_quota.h"
#include "http/framing.h"
#include "http/front_limits.h"
#include "http/http_exchange.h"
#include "http/open_file_limit.h"
#include "http/quoted_value.h"

namespace plexon {
namespace {

using std::chrono::milliseconds;

// Reduces CheckFraming's optional fault to its status, with 0 meaning the head is accepted. In
// these tests the version reads 11 for HTTP/1.1 and 10 for HTTP/1.0.
int StatusOf(const std::vector<HeadField>& fields, unsigned version = 11,
             std::size_t maxFields = 100) {
  const auto fault = CheckFraming(fields, version, maxFields);
  return fault ? fault->status : 0;
}

TEST(Framing, AcceptsPlainHeads) {
  EXPECT_EQ(StatusOf({{"Host", "x"}}), 0);
  EXPECT_EQ(StatusOf({{"host", "x"}, {"Content-Length", "12"}}), 0);
  EXPECT_EQ(StatusOf({{"Host", "x"}, {"Transfer-Encoding", "chunked"}}), 0);
  EXPECT_EQ(StatusOf({{"Host", "x"}, {"Transfer-Encoding", "Chunked"}}), 0);
  // HTTP/1.0 needs no Host, so this empty head passes, while the same head at 11 is refused.
  EXPECT_EQ(StatusOf({}, 10), 0);
  // Whitespace around a Content-Length value is tolerated.
  EXPECT_EQ(StatusOf({{"Content-Length", " 0 "}}, 10), 0);
}

TEST(Framing, RefusesAmbiguousLengths) {
  EXPECT_EQ(StatusOf({{"Host", "x"}, {"Content-Length", "5"}, {"Transfer-Encoding", "chunked"}}),
            400);
  EXPECT_EQ(StatusOf({{"Host", "x"}, {"transfer-encoding", "chunked"}, {"content-length", "5"}}),
            400);
  EXPECT_EQ(StatusOf({{"Host", "x"}, {"Content-Length", "5"}, {"Content-Length", "6"}}), 400);
  // Two equal Content-Length fields, or an equal list, are still refused rather than merged.
  EXPECT_EQ(StatusOf({{"Host", "x"}, {"Content-Length", "5"}, {"Content-Length", "5"}}), 400);
  EXPECT_EQ(StatusOf({{"Host", "x"}, {"Content-Length", "5, 5"}}), 400);
  EXPECT_EQ(StatusOf({{"Host", "x"}, {"Content-Length", "-1"}}), 400);
  EXPECT_EQ(StatusOf({{"Host", "x"}, {"Content-Length", ""}}), 400);
  EXPECT_EQ(StatusOf({{"Host", "x"}, {"Content-Length", "1 2"}}), 400);
}

TEST(Framing, RefusesCodingsOtherThanAFinalChunked) {
  EXPECT_EQ(StatusOf({{"Host", "x"}, {"Transfer-Encoding", "gzip"}}), 400);
  EXPECT_EQ(StatusOf({{"Host", "x"}, {"Transfer-Encoding", "chunked, gzip"}}), 400);
  EXPECT_EQ(StatusOf({{"Host", "x"}, {"Transfer-Encoding", ""}}), 400);
  // A bad coding gets 400, but an unknown coding ahead of a final chunked gets 501. Split across
  // two fields, the codings combine in the same order and give the same 501.
  EXPECT_EQ(StatusOf({{"Host", "x"}, {"Transfer-Encoding", "gzip, chunked"}}), 501);
  EXPECT_EQ(
      StatusOf({{"Host", "x"}, {"Transfer-Encoding", "gzip"}, {"Transfer-Encoding", "chunked"}}),
      501);
  // chunked is refused outright in HTTP/1.0.
  EXPECT_EQ(StatusOf({{"Transfer-Encoding", "chunked"}}, 10), 400);
}

TEST(Framing, RefusesBadHostsVersionsAndTooManyFields) {
  EXPECT_EQ(StatusOf({}), 400);
  EXPECT_EQ(StatusOf({{"Host", "x"}, {"Host", "y"}}), 400);
  // Two Host fields are refused even in 1.0, where Host itself is optional.
  EXPECT_EQ(StatusOf({{"Host", "x"}, {"Host", "y"}}, 10), 400);
  EXPECT_EQ(StatusOf({{"Host", "x"}}, 20), 505);
  EXPECT_EQ(StatusOf({{"Host", "x"}}, 9), 505);
  // maxFields counts Host too: three fields against a limit of 2 give 431, while two pass.
  EXPECT_EQ(StatusOf({{"Host", "x"}, {"A", "1"}, {"B", "2"}}, 11, 2), 431);
  EXPECT_EQ(StatusOf({{"Host", "x"}, {"A", "1"}}, 11, 2), 0);
}

TEST(Framing, QuotesABadValueShort) {
  // The invalid value is 501 characters long, and the reason must quote exactly 100 of them, no
  // more.
  const std::string value(500, '7');
  const auto fault = CheckFraming({{"Host", "x"}, {"Content-Length", value + "x"}}, 11, 100);
  ASSERT_TRUE(fault.has_value());
  EXPECT_NE(fault->reason.find(std::string(100, '7')), std::string::npos);
  EXPECT_EQ(fault->reason.find(std::string(101, '7')), std::string::npos);
}

TEST(QuotedValue, KeepsTheFirst100PrintableCharacters) {
  EXPECT_EQ(QuotedValue("abc"), "abc");
  EXPECT_EQ(QuotedValue(std::string(100, 'a')), std::string(100, 'a'));
  EXPECT_EQ(QuotedValue(std::string(101, 'a')), std::string(100, 'a') + "...");
  // Each byte outside printable ASCII becomes one '?'. CR and LF give two, 0x01 and 0x7f give two
  // more, and the two UTF-8 bytes at the end give another two.
  EXPECT_EQ(QuotedValue("a\r\nb\x01\x7f\xc3\xa9"), "a??b????");
}

TEST(FrontLimits, TransferDeadlineGrowsWithTheSize) {
  EXPECT_EQ(TransferDeadline(milliseconds(10'000), 0, 64 * 1024), milliseconds(10'000));
  // 1,048,576 bytes over 65,536 is 16 s, added to the 10 s base: 26 s.
  EXPECT_EQ(TransferDeadline(milliseconds(10'000), 1u << 20, 64 * 1024), milliseconds(26'000));
  // One byte at 1000 is exactly 1 ms, so a zero base still yields a nonzero deadline.
  EXPECT_EQ(TransferDeadline(milliseconds(0), 1, 1000), milliseconds(1));
  // Saturates instead of overflowing.
  EXPECT_GT(TransferDeadline(milliseconds(10), UINT64_MAX, 1), milliseconds(0));
}

TEST(FrontLimits, DefaultsAreValidAndZeroThreadsAreNot) {
  EXPECT_NO_THROW(CheckLimits(FrontLimits{}));
  FrontLimits limits;
  limits.workerThreads = 0;
  EXPECT_THROW(CheckLimits(limits), std::invalid_argument);
  limits = FrontLimits{};
  limits.headDeadline = milliseconds(0);
  EXPECT_THROW(CheckLimits(limits), std::invalid_argument);
}

TEST(FrontLimits, BacklogIsAtLeastSomaxconnAndTheFloor) {
  // The requested floor is raised to the system's somaxconn when that is larger, and a larger
  // request is not capped.
  EXPECT_GE(ListenBacklog(5), ReadSomaxconn());
  EXPECT_GE(ListenBacklog(5), 5);
  EXPECT_EQ(ListenBacklog(1 << 20), 1 << 20);
  // An unreadable somaxconn path reads as 0, which leaves the floor as it is.
  EXPECT_EQ(ReadSomaxconn("/nonexistent/somaxconn"), 0);
}

TEST(AddressQuota, CountsPerAddressAndInTotal) {
  // A total of 3 connections, and at most 2 from any one address. Address a fills up at its third
  // try, then b's second try meets the total.
  AddressQuota quota(3, 2);
  auto [a1, t1] = quota.Admit("a");
  auto [a2, t2] = quota.Admit("a");
  auto [a3, t3] = quota.Admit("a");
  EXPECT_EQ(a1, AddressQuota::Verdict::kAdmitted);
  EXPECT_EQ(a2, AddressQuota::Verdict::kAdmitted);
  EXPECT_EQ(a3, AddressQuota::Verdict::kAddressFull);
  // A refused admission holds no ticket, so it adds nothing to either count.
  EXPECT_FALSE(t3.Held());
  auto [b1, u1] = quota.Admit("b");
  EXPECT_EQ(b1, AddressQuota::Verdict::kAdmitted);
  auto [b2, u2] = quota.Admit("b");
  EXPECT_EQ(b2, AddressQuota::Verdict::kTotalFull);
  EXPECT_EQ(quota.Open(), 3u);
  EXPECT_EQ(quota.OpenFrom("a"), 2u);
  { AddressQuota::Ticket gone = std::move(t1); }
  EXPECT_EQ(quota.OpenFrom("a"), 1u);
  auto [a4, t4] = quota.Admit("a");
  EXPECT_EQ(a4, AddressQuota::Verdict::kAdmitted);
}

TEST(OpenFileLimit, RaisesTheSoftLimitToTheHardOne) {
  // Raises the soft limit to the hard one. The 64 descriptors passed in are subtracted, and what
  // remains is counted as connections.
  const OpenFileLimit limit = RaiseOpenFileLimit(64);
  EXPECT_EQ(limit.soft, limit.hard);
  EXPECT_EQ(limit.connections, limit.soft - 64);
  EXPECT_NE(DescribeOpenFileLimit(limit).find("connections"), std::string::npos);
}

TEST(HttpRequest, FindsAHeaderWhateverItsCase) {
  HttpRequest request;
  request.headers = {{"Content-Type", "text/xml"}, {"SOAPAction", "\"x\""}};
  // Header lookup ignores case, and a missing field returns null.
  ASSERT_NE(request.Header("soapaction"), nullptr);
  EXPECT_EQ(*request.Header("soapaction"), "\"x\"");
  EXPECT_EQ(request.Header("Host"), nullptr);
}

}  // namespace
}  // namespace plexon
