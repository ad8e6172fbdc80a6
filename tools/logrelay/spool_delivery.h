// Delivering one claimed usage log (a spool): its valid lines grouped into usage lists and sent
// in requests of at most 1,000 records, every other line put aside for people. The spool is read
// in one pass; only the lines of the lists not yet sent are held. One request at a time is on
// its way, on a thread of its own, while the next lines are read: the server's work and ours
// overlap.
#pragma once

#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include "exit_status.h"
#include "request_sender.h"
#include "usage_request.h"

namespace logrelay {

class SpoolDelivery {
 public:
  SpoolDelivery(RequestSender& sender, const RequestContext& context, bool dryRun)
      : sender_(sender), context_(context), dryRun_(dryRun) {}
  ~SpoolDelivery();
  SpoolDelivery(const SpoolDelivery&) = delete;
  SpoolDelivery& operator=(const SpoolDelivery&) = delete;

  // Sends the spool's records; writes its other lines to `rejectedPath` (made afresh) unless
  // this is a dry run. Delivered when every request was acknowledged, with the identity keys of
  // the spool's records in `delivered` (sorted).
  ExitStatus Deliver(const std::u16string& spoolPath, const std::u16string& rejectedPath,
                     IdentityKeys& delivered);

  int64_t Records() const { return records_; }
  int64_t Rejected() const { return rejected_; }

 private:
  // The five keys of a usage list, as its first record has them; the texts compare without
  // regard to case, as the library's own usage lists compare them.
  struct List {
    int32_t product = 0;
    std::u16string feature;
    std::u16string server;
    std::u16string actKey;
    std::u16string attributes;
    UsageBatch batch;

    bool Holds(const korvex::UsageRecord& record) const;
  };
  // The list the line joined; null when the line holds no valid record.
  UsageBatch* Add(std::string_view line, IdentityKeys& delivered);
  // Sends every held list (product ids in ascending order, lists in the order they were made).
  bool FlushAll();
  // Sends the list that holds the most records (the first of equals), to make room.
  bool FlushLargest();
  // Hands the batch's records to the request on its way, once the one before was acknowledged.
  bool Flush(UsageBatch& batch);
  // Waits for the request on its way; false when it was not acknowledged.
  bool Await();

  RequestSender& sender_;
  const RequestContext& context_;
  bool dryRun_;
  std::vector<List> lists_;
  std::size_t held_ = 0;
  int64_t records_ = 0;
  int64_t rejected_ = 0;
  RequestOutcome failure_;
  UsageBatch sending_;  // the records of the request on its way
  std::future<RequestOutcome> outcome_;
};

}  // namespace logrelay
