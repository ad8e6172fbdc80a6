// A named event that other processes of the same account can open by its name and signal: an
// auto-reset event on Windows (CreateEventW in the session's namespace), a POSIX named semaphore
// "/<name>" with mode 0600 elsewhere. One signal wakes one waiter.
#pragma once

#include <cstdint>
#include <memory>

namespace korvex::platform {

class NamedEvent {
 public:
  // Creates the event, not signalled, or opens it when it already exists. A signal left over
  // from before any process of this account waited on it is dropped. Null with the system's
  // error code when it can be neither created nor opened.
  static std::unique_ptr<NamedEvent> CreateOrOpen(const char16_t* name, uint32_t* error);

  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;
  virtual ~NamedEvent() = default;

  // Waits at most `milliseconds` (below 0xFFFFFFFF; never an infinite wait) for a signal and
  // consumes it. True when the event was signalled; false when the time ran out or the wait
  // failed.
  virtual bool Wait(uint32_t milliseconds) = 0;
  // Signals the event: the next or current waiter returns true.
  virtual void Signal() = 0;

 protected:
  NamedEvent() = default;
};

enum class SignalResult { Signalled, NotFound, Failed };
// Signals the event of that name if some process has created it; never creates it.
SignalResult SignalNamedEvent(const char16_t* name, uint32_t* error);

}  // namespace korvex::platform
