// The system services the library reads through one object: the clock, pauses and waits, the
// folders the usage log may live in, facts about the account and the computer, the HTTP session,
// the names of events and the system writes of File. Each member's default is the platform's own
// behaviour. A test replaces the whole object in one place (testing::ScopedServices), so that
// time, failing sources, full devices and shortened limits are played on every target without
// waiting.
#pragma once

#include <atomic>
#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/host_facts.h"
#include "platform/http.h"
#include "platform/named_event.h"
#include "platform/process.h"

namespace korvex::platform {

// The folders the usage-log directory is chosen from, in the order they are tried.
enum class LogFolder { CommonAppData, LocalAppData, Temporary };

// The platform's own behaviour of the members below that the platform has no other function for.
//
// Seconds since 1970-01-01 UTC from the system clock.
int64_t SystemClock();
// Waits `seconds` for the kill event (in steps the system's 32-bit millisecond wait can take);
// true when it was signalled. Without an event the thread still pauses for that long.
bool WaitForKillEvent(NamedEvent* killEvent, uint32_t seconds);
// The platform's folder (folders.h); false when it has none or the folder is 1024 characters or
// longer (the library composes its paths below a folder in buffers of that size).
bool SystemLogFolder(LogFolder folder, std::u16string& path);

// A write the write fault refuses fails as on a full device, with this error.
#if defined(_WIN32)
inline constexpr int kDiskFullError = 112;  // ERROR_DISK_FULL
#else
inline constexpr int kDiskFullError = 28;  // ENOSPC
#endif

struct HostFactServices {
  // 0 and the text, or the system's error code (host_facts.h).
  std::function<uint32_t(std::u16string&)> accountName = &AccountName;
  std::function<uint32_t(std::u16string&)> computerDnsName = &ComputerDnsName;
  // The name the account's own temporary usage-log directory is named after. Empty: the account
  // name without its domain, as HostInfo::GetShortUserName gives it (with its messages, which
  // the platform layer cannot write).
  std::function<std::u16string()> shortUserName = nullptr;
};

struct EventNames {
  // The event that ends the heartbeat thread; LicenseClient_SignalKillEvent signals it.
  std::u16string heartbeatKill = u"tarnell.killLicPeriodThread";
};

struct Services {
  // The library's time in seconds since 1970-01-01 UTC. Read on hot paths, so a plain function.
  using Clock = int64_t (*)();
  Clock clock = &SystemClock;

  // Pauses the calling thread, between the attempts to open a log file.
  using Pause = void (*)(uint32_t milliseconds);
  Pause pause = &SleepMilliseconds;

  // The heartbeat thread's wait between passes: given the kill event (null when it could not be
  // created) and the seconds to wait, true when the thread is to end.
  std::function<bool(NamedEvent* killEvent, uint32_t seconds)> heartbeatWait = &WaitForKillEvent;

  // How long a start waits for its run to be written before it returns.
  std::chrono::milliseconds startWaitLimit{2000};

  // How long a configuration-store operation waits for another connection's lock (the SQLite
  // store of POSIX; the Windows registry has no such wait).
  std::chrono::milliseconds storeLockWait{5000};

  // Where the usage-log directory choice finds each folder; false stands for a folder the
  // platform cannot give.
  std::function<bool(LogFolder folder, std::u16string& path)> logFolder = &SystemLogFolder;

  HostFactServices hostFacts;

  // Opens the transport's HTTP session (HttpSession::Open's parameters).
  using HttpSessionOpener = std::unique_ptr<HttpSession> (*)(const char16_t* agent,
                                                             const char16_t* proxy,
                                                             const char16_t* proxyUser,
                                                             const char16_t* proxyPassword,
                                                             uint32_t* error);
  HttpSessionOpener openHttpSession = &HttpSession::Open;

  EventNames eventNames;

  // Told the bytes a system write of File is about to take, returns how many of them it may take:
  // fewer makes the write short (the first ones are written), none makes it fail with
  // kDiskFullError. Null, as on a real system: every write goes to the system as asked.
  using WriteFault = std::size_t (*)(std::size_t requested);
  WriteFault writeFault = nullptr;
};

namespace services_detail {
extern std::atomic<const Services*> g_current;
const Services& InstallDefaults();
}  // namespace services_detail

// The services in use. One atomic load once the first call has made the defaults current. The
// object stays valid for the life of the process, also after a test has replaced it.
inline const Services& CurrentServices() {
  const Services* current = services_detail::g_current.load(std::memory_order_acquire);
  if (current != nullptr) [[likely]] {
    return *current;
  }
  return services_detail::InstallDefaults();
}

namespace testing {

// Makes a copy of `services` current for every thread of the process, until the next
// replacement. Replaced objects are kept until the process ends: a library thread may still be
// reading one.
void ReplaceServices(const Services& services);

// Services of a test's own for as long as the object lives; the ones current before come back at
// its end. Scopes end in the reverse order of their start.
class ScopedServices {
 public:
  explicit ScopedServices(const Services& services);
  // The current services, changed by `edit`.
  template <std::invocable<Services&> Edit>
  explicit ScopedServices(Edit&& edit) : ScopedServices(Edited(std::forward<Edit>(edit))) {}
  ~ScopedServices();
  ScopedServices(const ScopedServices&) = delete;
  ScopedServices& operator=(const ScopedServices&) = delete;

 private:
  template <class Edit>
  static Services Edited(Edit&& edit) {
    Services services = CurrentServices();
    std::forward<Edit>(edit)(services);
    return services;
  }

  const Services* previous_;
};

}  // namespace testing
}  // namespace korvex::platform
