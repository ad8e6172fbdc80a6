/*
 * Delivers one spool in a single pass of ReadLines. Each valid record joins the List whose five
 * keys match it, and a list reaching kMaxRecordsPerRequest is flushed at once. The largest list
 * goes whenever held_ reaches kMaxHeldLines, and FlushAll sends the rest at the end. Flush swaps
 * the batch into sending_ and starts RequestSender::Deliver on its own thread; the next Flush
 * first awaits that outcome, so at most one request is on its way and the first failure stops
 * further sends. Lines without a record and overlong lines go to the rejected-lines file, created
 * only at its first write.
 */
#include "spool_delivery.h"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <utility>

#include "base/status_codes.h"
#include "base/text.h"
#include "logging/log.h"
#include "metering/usage_log_files.h"
#include "platform/com_scope.h"
#include "platform/file.h"
#include "spool_lines.h"

namespace logrelay {

using korvex::platform::File;
using korvex::platform::OpenMode;

namespace {

// Records held across all lists before the largest list is sent: bounds the memory a spool
// needs (well under 1 KB a record as request text).
constexpr std::size_t kMaxHeldLines = 2000;

// Lines that cannot be sent, written as they were read, each ending in CR LF.
class RejectedLines {
 public:
  // path_ is a reference, so the caller's path must outlive the object.
  RejectedLines(const std::u16string& path, bool write) : path_(path), write_(write) {}
  bool Write(std::string_view bytes) {
    // Nothing is created for a dry run, after a failure or for empty bytes, so a spool with no
    // rejected lines leaves no file.
    if (!write_ || bytes.empty()) return ok_;
    if (!file_.IsOpen()) {
      if (file_.Open(path_.c_str(), OpenMode::WriteTruncate).kind !=
          korvex::platform::FileErrorKind::None) {
        korvex::log::Error(u"Unable to create the rejected-lines file '%s'", path_);
        ok_ = false;
        // Writing stops for good, and Finish reports the failure.
        write_ = false;
        return ok_;
      }
    }
    while (!bytes.empty()) {
      const std::size_t done = file_.Write(bytes.data(), bytes.size());
      if (done == 0) {
        korvex::log::Error(u"Unable to write the rejected-lines file '%s' (error %d)", path_,
                           file_.LastError());
        ok_ = false;
        write_ = false;
        return ok_;
      }
      bytes.remove_prefix(done);
    }
    return ok_;
  }
  bool Finish() {
    if (file_.IsOpen()) {
      file_.Commit();
      file_.Close();
    }
    return ok_;
  }

 private:
  const std::u16string& path_;
  bool write_;
  bool ok_ = true;
  File file_;
};

}  // namespace

bool SpoolDelivery::List::Holds(const korvex::UsageRecord& record) const {
  return product == record.productID && korvex::EqualsNoCase(feature, record.FeatureString) &&
         korvex::EqualsNoCase(server, record.ServerName) &&
         korvex::EqualsNoCase(actKey, record.ActKey) &&
         korvex::EqualsNoCase(attributes, record.ClientAttributes);
}

// Collects a request still on its way, whose thread reads sending_ and sender_ through this
// object.
SpoolDelivery::~SpoolDelivery() {
  Await();
}

bool SpoolDelivery::Await() {
  // No request was started, or its outcome was already taken: get() leaves the future invalid.
  if (!outcome_.valid()) return true;
  const RequestOutcome outcome = outcome_.get();
  // Cleared only once the thread is done with it, so the next swap hands the list an empty batch.
  sending_.Clear();
  if (outcome.result == RequestResult::Acknowledged) return true;
  failure_ = outcome;
  return false;
}

bool SpoolDelivery::Flush(UsageBatch& batch) {
  if (batch.Size() == 0) return true;
  if (dryRun_) {
    const std::string text = UsageRequestText(batch, context_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    held_ -= batch.Size();
    batch.Clear();
    return true;
  }
  // A failure of the previous request stops here, and this batch stays with its list.
  if (!Await()) return false;
  held_ -= batch.Size();
  // Because sending_ is empty after Await, the list can take more lines while its records are sent
  // from sending_.
  std::swap(sending_, batch);  // the list goes on with the emptied batch and its room
  const auto send = [this] {
    // The reply's document needs COM on Windows, in every thread that reads one.
    const korvex::platform::ComScope com;
    return sender_.Deliver(sending_, context_);
  };
  try {
    // std::async reports a thread it cannot start with std::system_error. The request is then sent
    // here and its outcome put in a ready future, so Await treats both cases alike.
    outcome_ = std::async(std::launch::async, send);
  } catch (const std::system_error&) {
    // No thread to be had: this request is sent from here.
    std::promise<RequestOutcome> now;
    now.set_value(send());
    outcome_ = now.get_future();
  }
  return true;
}

bool SpoolDelivery::FlushLargest() {
  const auto largest = std::max_element(
      lists_.begin(), lists_.end(),
      [](const List& a, const List& b) { return a.batch.Size() < b.batch.Size(); });
  if (largest == lists_.end()) return true;
  if (!Flush(largest->batch)) return false;
  // Lists left empty go, so that a log of many different lists holds no more than its records.
  std::erase_if(lists_, [](const List& list) { return list.batch.Size() == 0; });
  return true;
}

bool SpoolDelivery::FlushAll() {
  std::stable_sort(lists_.begin(), lists_.end(),
                   [](const List& a, const List& b) { return a.product < b.product; });
  for (List& list : lists_) {
    // The first failure stops the loop; the lists stay held until the object goes.
    if (!Flush(list.batch)) return false;
  }
  lists_.clear();
  return true;
}

UsageBatch* SpoolDelivery::Add(std::string_view line, IdentityKeys& delivered) {
  korvex::UsageRecord record;
  if (korvex::ReadLogLine(line, *context_.defaults, record) != korvex::LogLineKind::Record) {
    return nullptr;
  }
  const LineIdentity identity = IdentifyLine(line);
  // The key is collected before it is sent; the caller uses `delivered` only when Deliver returns
  // Delivered.
  delivered.push_back(identity.key);
  ++records_;
  auto list = std::find_if(lists_.begin(), lists_.end(),
                           [&](const List& candidate) { return candidate.Holds(record); });
  if (list == lists_.end()) {
    lists_.push_back(List{record.productID,
                          record.FeatureString,
                          record.ServerName,
                          record.ActKey,
                          record.ClientAttributes,
                          {}});
    // Deliver uses the returned pointer at once, before a later push_back or erase can move the
    // lists.
    list = lists_.end() - 1;
  }
  list->batch.Add(record, identity);
  ++held_;
  return &list->batch;
}

ExitStatus SpoolDelivery::Deliver(const std::u16string& spoolPath,
                                  const std::u16string& rejectedPath, IdentityKeys& delivered) {
  File spool;
  const korvex::platform::FileError opened = spool.Open(spoolPath.c_str(), OpenMode::Read);
  if (opened.kind != korvex::platform::FileErrorKind::None) {
    korvex::log::Error(u"Unable to open '%s' (error %d)", spoolPath, opened.code);
    return ExitStatus::LocalFiles;
  }
  korvex::log::Info(u"Delivering '%s'", spoolPath);
  RejectedLines rejected(rejectedPath, !dryRun_);
  bool sent = true;
  bool heldCarriageReturn = false;
  const bool read =
      ReadLines(spool, korvex::kMaxLoadLineBytes, [&](std::string_view bytes, LinePart part) {
        // After a failed send the rest of the spool is still read, but ignored.
        if (!sent) return;
        if (part == LinePart::Whole) {
          const std::string_view line = WithoutCarriageReturn(bytes);
          if (line.empty()) return;
          UsageBatch* batch = Add(line, delivered);
          if (!batch) {
            ++rejected_;
            korvex::log::Debug(u"Line not sent: '%s'", korvex::Utf8ToUtf16(line));
            // The line goes to the rejected file without its carriage return, then with CR LF.
            rejected.Write(line);
            rejected.Write("\r\n");
          } else if (batch->Size() >= kMaxRecordsPerRequest) {
            sent = Flush(*batch);  // a full list goes at once
          }
        } else {
          // Start comes once per overlong line, so such a line counts once.
          if (part == LinePart::Start) {
            ++rejected_;
            korvex::log::Debug(u"Line not sent: longer than %d bytes",
                               static_cast<int32_t>(korvex::kMaxLoadLineBytes));
          }
          // The carriage return of the line's CR LF may end a piece: it is held back until
          // more of the line shows that it was not the line's end.
          if (part == LinePart::End) {
            // ReadLines hands End with no bytes, so only the CR LF ending is written.
            heldCarriageReturn = false;
            rejected.Write("\r\n");
          } else {
            // e.g. pieces "ab\r" then "cd" write "ab", then "\r" and "cd"; pieces "ab\r" then End
            // write "ab" and a single CR LF.
            if (heldCarriageReturn) rejected.Write("\r");
            heldCarriageReturn = !bytes.empty() && bytes.back() == '\r';
            if (heldCarriageReturn) bytes.remove_suffix(1);
            rejected.Write(bytes);
          }
        }
        // held_ grows by at most one per call, so it never passes kMaxHeldLines for longer than
        // one call.
        if (sent && held_ >= kMaxHeldLines) sent = FlushLargest();
      });
  if (!read) {
    // The request on its way is still collected; its outcome does not change the result.
    Await();
    korvex::log::Error(u"Unable to read '%s' (error %d)", spoolPath, spool.LastError());
    return ExitStatus::LocalFiles;
  }
  if (sent) sent = FlushAll();
  // Await runs first, so the last request is collected even after a failure.
  sent = Await() && sent;
  // A failed rejected-lines file takes precedence over a failed send.
  if (!rejected.Finish()) return ExitStatus::LocalFiles;
  if (!sent) {
    korvex::log::Error(u"'%s' stays for the next run: the server answered %d", spoolPath,
                       failure_.code);
    // Refused stays Refused; any other failure is Unreachable when IsUnreachable holds for its
    // code, else Refused.
    return failure_.result == RequestResult::Refused ? ExitStatus::Refused
           : IsUnreachable(failure_.code)            ? ExitStatus::Unreachable
                                                     : ExitStatus::Refused;
  }
  // Sorted only on success, for the binary search in TrimShadow.
  std::sort(delivered.begin(), delivered.end());
  return ExitStatus::Delivered;
}

}  // namespace logrelay
