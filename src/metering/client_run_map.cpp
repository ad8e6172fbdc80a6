/*
 * Keeps, for the process, a multimap from user SID to a copy of each client-run record, guarded by
 * one mutex. CheckLicense takes the lock and turns any exception into the failure code.
 * CheckLocked first sweeps all expired entries, at most once per cleanup interval. It then walks
 * the record's SID, dropping expired entries on the way, and either reports a match or stores a
 * copy. The test hooks clear and count the same instance under the same lock.
 */
#include "metering/client_run_map.h"

#include <exception>
#include <string_view>

#include "base/no_destructor.h"
#include "logging/log.h"
#include "metering/client_run_map_testing.h"
#include "metering/time_text.h"

namespace korvex {

ClientRunMap& ClientRunMap::Instance() {
  static NoDestructor<ClientRunMap> map;
  return *map;
}

int32_t ClientRunMap::CheckLicense(const UsageRecord& record) {
  std::lock_guard<std::mutex> guard(lock_);
  // The guard sits outside the try, so the lock is still held while a failure is logged.
  try {
    return CheckLocked(record);
  } catch (const std::exception& e) {
    log::Error(u"exception in CheckLicense '%S'", e.what());
  } catch (...) {
    log::Error(u"exception in CheckLicense '%S'", "unknown exception");
  }
  return kClientRunFailure;
}

int32_t ClientRunMap::CheckLocked(const UsageRecord& record) {
  const int64_t now = CurrentUnixTime();
  // lastCleanup_ starts at 0, so the first call of a process always sweeps. Later, with the last
  // sweep at 1000, a call at 11800 does not sweep (10800 is not greater than the interval), while
  // one at 11801 does.
  if (now - lastCleanup_ > kClientMapCleanupInterval) CleanUp(now);

  const std::u16string_view sid(record.userSID);
  // Only entries under the same SID are visited. Expired ones met before the first match are
  // erased here, even between periodic sweeps.
  auto [entry, last] = entries_.equal_range(std::u16string(sid));
  while (entry != last) {
    if (entry->second.IsExpired(now)) {
      log::Info(u"Dropping expired client lic: user '%s' product: %d",
                static_cast<const char16_t*>(entry->second.userSID), entry->second.productID);
      entry = entries_.erase(entry);
      continue;
    }
    if (entry->second.Matches(record, false, true)) return kClientRunKnown;
    ++entry;
  }

  // A bad_alloc from the copy or the insertion leaves the map as it was and reports failure. Any
  // other exception reaches CheckLicense, which also returns failure.
  try {
    UsageRecord copy;
    copy.CopyFrom(record);
    entries_.emplace(std::u16string(sid), copy);
  } catch (const std::bad_alloc&) {
    log::Error(u"Error adding license to running client map: user '%s' product: %d",
               static_cast<const char16_t*>(record.userSID), record.productID);
    return kClientRunFailure;
  }
  return kClientRunNew;
}

void ClientRunMap::CleanUp(int64_t now) {
  log::Info(u"running client map cleanup last=%I64d cur=%I64d split=%I64d", lastCleanup_, now,
            kClientMapCleanupInterval);
  // Taken as the time of this sweep before it runs, so the interval is counted from its start.
  lastCleanup_ = now;
  for (auto entry = entries_.begin(); entry != entries_.end();) {
    if (!entry->second.IsExpired(now)) {
      ++entry;
      continue;
    }
    log::Info(
        u"Dropping expired client lic during periodic cleanup: user '%s' product: %d "
        u"expires=%I64d",
        static_cast<const char16_t*>(entry->second.userSID), entry->second.productID,
        entry->second.endTime);
    entry = entries_.erase(entry);
  }
}

namespace testing {

void ResetClientRunMap() {
  ClientRunMapTestAccess::Reset();
}

std::size_t ClientRunMapSize() {
  return ClientRunMapTestAccess::Size();
}

}  // namespace testing

void ClientRunMapTestAccess::Reset() {
  ClientRunMap& map = ClientRunMap::Instance();
  std::lock_guard<std::mutex> guard(map.lock_);
  map.entries_.clear();
  map.lastCleanup_ = 0;
}

std::size_t ClientRunMapTestAccess::Size() {
  ClientRunMap& map = ClientRunMap::Instance();
  std::lock_guard<std::mutex> guard(map.lock_);
  return map.entries_.size();
}

}  // namespace korvex
