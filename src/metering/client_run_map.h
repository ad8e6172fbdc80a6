// The client-run map: each Client run is remembered until its period has passed, so that the same
// client run started again within its period is written to the usage log once.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "metering/usage_record.h"

namespace korvex {

template <class T>
class NoDestructor;

// Seconds between two cleanups of expired entries; the first call of a process cleans up.
inline constexpr int64_t kClientMapCleanupInterval = 10800;

inline constexpr int32_t kClientRunKnown = 1;
inline constexpr int32_t kClientRunNew = 2;
inline constexpr int32_t kClientRunFailure = -1;

class ClientRunMap {
 public:
  // The process's map, created on first use and never destroyed.
  static ClientRunMap& Instance();

  // 1: the same client run is in the map (do not log it); 2: a new client run, a copy is kept
  // (log it); -1: failure.
  int32_t CheckLicense(const UsageRecord& record);

  ClientRunMap(const ClientRunMap&) = delete;
  ClientRunMap& operator=(const ClientRunMap&) = delete;

 private:
  friend struct ClientRunMapTestAccess;
  friend class NoDestructor<ClientRunMap>;
  ClientRunMap() = default;

  int32_t CheckLocked(const UsageRecord& record);
  void CleanUp(int64_t now);

  std::mutex lock_;
  // Keys: user SIDs, ordered by their UTF-16 code units.
  std::multimap<std::u16string, UsageRecord> entries_;
  int64_t lastCleanup_ = 0;
};

}  // namespace korvex
