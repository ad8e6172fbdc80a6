#include "platform/named_event.h"

#include <fcntl.h>
#include <semaphore.h>
#include <time.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "base/no_destructor.h"
#include "base/text.h"
#include "platform/posix/system_specific.h"

namespace korvex::platform {

namespace {

// The semaphore's name, or empty when the event name is unusable: a '/' inside would make the
// name a path.
std::string SemaphoreName(const char16_t* name) {
  if (!name) return {};
  const std::string text = Utf16ToUtf8(name);
  if (text.find('/') != std::string::npos) return {};
  return "/" + text;
}

// How many events of each name this process holds open. A Windows event lives while any handle
// does; a semaphore outlives its processes, so only a count this process does not already hold
// can be a leftover to drop.
class OpenNames {
 public:
  // True when this is the process's first open of the name.
  bool Add(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    return ++counts_[name] == 1;
  }
  void Remove(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = counts_.find(name);
    if (it != counts_.end() && --it->second == 0) counts_.erase(it);
  }

 private:
  std::mutex mutex_;
  std::map<std::string, int> counts_;
};

OpenNames& Names() {
  // Never destroyed: an event held by a static object may close after exit's destructors ran.
  static NoDestructor<OpenNames> names;
  return *names;
}

// Posts unless a signal is already pending: an auto-reset event holds at most one.
bool PostOnce(sem_t* semaphore) {
  int value = 0;
  if (::sem_getvalue(semaphore, &value) != 0) return false;
  return value > 0 || ::sem_post(semaphore) == 0;
}

void Drain(sem_t* semaphore) {
  while (::sem_trywait(semaphore) == 0 || errno == EINTR) {
  }
}

class SemaphoreEvent final : public NamedEvent {
 public:
  SemaphoreEvent(sem_t* semaphore, std::string name)
      : semaphore_(semaphore), name_(std::move(name)) {}
  ~SemaphoreEvent() override {
    ::sem_close(semaphore_);
    Names().Remove(name_);
  }

  bool Wait(uint32_t milliseconds) override {
    timespec deadline{};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(milliseconds / 1000);
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
      deadline.tv_sec += 1;
      deadline.tv_nsec -= 1000000000L;
    }
    // The deadline is absolute, so a retry after a signal handler waits only the time left.
    while (WaitSemaphoreUntil(semaphore_, deadline) != 0) {
      if (errno != EINTR) return false;
    }
    return true;
  }

  void Signal() override { PostOnce(semaphore_); }

 private:
  sem_t* semaphore_;
  std::string name_;
};

}  // namespace

std::unique_ptr<NamedEvent> NamedEvent::CreateOrOpen(const char16_t* name, uint32_t* error) {
  std::string semaphoreName = SemaphoreName(name);
  if (semaphoreName.empty()) {
    if (error) *error = static_cast<uint32_t>(EINVAL);
    return nullptr;
  }
  sem_t* semaphore = ::sem_open(semaphoreName.c_str(), O_CREAT, 0600, 0);
  if (semaphore == SEM_FAILED) {
    if (error) *error = static_cast<uint32_t>(errno);
    return nullptr;
  }
  if (Names().Add(semaphoreName)) Drain(semaphore);
  return std::make_unique<SemaphoreEvent>(semaphore, std::move(semaphoreName));
}

SignalResult SignalNamedEvent(const char16_t* name, uint32_t* error) {
  const std::string semaphoreName = SemaphoreName(name);
  if (semaphoreName.empty()) {
    if (error) *error = static_cast<uint32_t>(EINVAL);
    return SignalResult::Failed;
  }
  sem_t* semaphore = ::sem_open(semaphoreName.c_str(), 0);
  if (semaphore == SEM_FAILED) {
    const int failure = errno;
    if (error) *error = static_cast<uint32_t>(failure);
    return failure == ENOENT ? SignalResult::NotFound : SignalResult::Failed;
  }
  const bool posted = PostOnce(semaphore);
  const int failure = errno;
  ::sem_close(semaphore);
  if (posted) return SignalResult::Signalled;
  if (error) *error = static_cast<uint32_t>(failure);
  return SignalResult::Failed;
}

}  // namespace korvex::platform
