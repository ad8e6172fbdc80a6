#include "platform/services.h"

#include <algorithm>
#include <deque>
#include <mutex>

#include "base/no_destructor.h"
#include "platform/folders.h"

namespace korvex::platform {

namespace services_detail {

constinit std::atomic<const Services*> g_current{nullptr};

}  // namespace services_detail

namespace {

using services_detail::g_current;

// The longest single wait in milliseconds: 4,294,967 seconds. A longer one is made of several,
// since the system's wait counts milliseconds in 32 bits.
constexpr uint64_t kLongestWaitMilliseconds = 4294967000;

constexpr std::size_t kFolderCapacity = 1024;

// Every services object that was ever current, never freed: a thread of the library may still be
// reading one after a test has replaced it. A deque keeps each one where it is.
struct KeptServices {
  std::mutex lock;
  std::deque<Services> services;
};

const Services* Keep(const Services& services) {
  static NoDestructor<KeptServices> kept;
  std::lock_guard<std::mutex> guard(kept->lock);
  kept->services.push_back(services);
  return &kept->services.back();
}

}  // namespace

int64_t SystemClock() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool WaitForKillEvent(NamedEvent* killEvent, uint32_t seconds) {
  uint64_t remaining = uint64_t{seconds} * 1000;
  do {
    const auto step = static_cast<uint32_t>(std::min(remaining, kLongestWaitMilliseconds));
    if (killEvent) {
      if (killEvent->Wait(step)) return true;
    } else {
      SleepMilliseconds(step);
    }
    remaining -= step;
  } while (remaining > 0);
  return false;
}

bool SystemLogFolder(LogFolder folder, std::u16string& path) {
  char16_t buffer[kFolderCapacity];
  bool found = false;
  switch (folder) {
    case LogFolder::CommonAppData:
      found = CommonAppDataDirectory(buffer, kFolderCapacity);
      break;
    case LogFolder::LocalAppData:
      found = LocalAppDataDirectory(buffer, kFolderCapacity);
      break;
    case LogFolder::Temporary:
      found = TemporaryDirectory(buffer, kFolderCapacity);
      break;
  }
  if (found) path = buffer;
  return found;
}

namespace services_detail {

const Services& InstallDefaults() {
  static const Services* const defaults = Keep(Services{});
  const Services* expected = nullptr;
  g_current.compare_exchange_strong(expected, defaults, std::memory_order_acq_rel);
  return *g_current.load(std::memory_order_acquire);
}

}  // namespace services_detail

namespace testing {

void ReplaceServices(const Services& services) {
  g_current.store(Keep(services), std::memory_order_release);
}

ScopedServices::ScopedServices(const Services& services) : previous_(&CurrentServices()) {
  ReplaceServices(services);
}

ScopedServices::~ScopedServices() {
  g_current.store(previous_, std::memory_order_release);
}

}  // namespace testing
}  // namespace korvex::platform
