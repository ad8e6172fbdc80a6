#include "platform/named_event.h"

#include <windows.h>

#include <algorithm>

#include "platform/win32/wide_path.h"

namespace korvex::platform {

namespace {

class WindowsEvent final : public NamedEvent {
 public:
  explicit WindowsEvent(HANDLE handle) : handle_(handle) {}
  ~WindowsEvent() override { ::CloseHandle(handle_); }

  bool Wait(uint32_t milliseconds) override {
    // Never an infinite wait, whatever the caller passed.
    const DWORD bounded = std::min<DWORD>(milliseconds, INFINITE - 1);
    return ::WaitForSingleObject(handle_, bounded) == WAIT_OBJECT_0;
  }

  void Signal() override { ::SetEvent(handle_); }

 private:
  HANDLE handle_;
};

}  // namespace

std::unique_ptr<NamedEvent> NamedEvent::CreateOrOpen(const char16_t* name, uint32_t* error) {
  // Without a name CreateEventW would make an event nobody else can open.
  if (!name) {
    if (error) *error = ERROR_INVALID_PARAMETER;
    return nullptr;
  }
  // An event that already exists is opened as it is: a pending signal belongs to its waiter.
  // One left over by processes that have ended cannot exist, as the event died with them.
  const HANDLE handle = ::CreateEventW(nullptr, FALSE, FALSE, Wide(name));
  if (!handle) {
    if (error) *error = ::GetLastError();
    return nullptr;
  }
  return std::make_unique<WindowsEvent>(handle);
}

SignalResult SignalNamedEvent(const char16_t* name, uint32_t* error) {
  if (!name) {
    if (error) *error = ERROR_INVALID_PARAMETER;
    return SignalResult::Failed;
  }
  const HANDLE handle = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, Wide(name));
  if (!handle) {
    const DWORD failure = ::GetLastError();
    if (error) *error = failure;
    return failure == ERROR_FILE_NOT_FOUND ? SignalResult::NotFound : SignalResult::Failed;
  }
  const bool signalled = ::SetEvent(handle) != 0;
  const DWORD failure = ::GetLastError();
  ::CloseHandle(handle);
  if (signalled) return SignalResult::Signalled;
  if (error) *error = failure;
  return SignalResult::Failed;
}

}  // namespace korvex::platform
