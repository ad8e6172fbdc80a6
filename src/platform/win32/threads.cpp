#include "platform/threads.h"

#include <windows.h>

#include <process.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "base/text.h"

namespace korvex::platform {

namespace {

// What debuggers of the older convention read from the exception below.
constexpr DWORD kSetThreadNameException = 0x406D1388;
#pragma pack(push, 8)
struct ThreadNameInfo {
  DWORD type;      // always 0x1000
  LPCSTR name;     // the thread's name
  DWORD threadId;  // -1: the calling thread
  DWORD flags;     // reserved, 0
};
#pragma pack(pop)
constexpr std::size_t kDebuggerNameLength = 9;

// Swallows the naming exception when no debugger took it: MinGW has no __try/__except.
LONG CALLBACK SwallowThreadName(EXCEPTION_POINTERS* exception) {
  return exception->ExceptionRecord->ExceptionCode == kSetThreadNameException
             ? EXCEPTION_CONTINUE_EXECUTION
             : EXCEPTION_CONTINUE_SEARCH;
}

void TellDebugger(const char* name) {
  char cut[kDebuggerNameLength + 1];
  const std::size_t length = ::strnlen(name, kDebuggerNameLength);
  std::memcpy(cut, name, length);
  cut[length] = '\0';
  ThreadNameInfo info{0x1000, cut, static_cast<DWORD>(-1), 0};
  // Added for this one exception and removed again, so that no handler of this module stays
  // behind in a host that may unload it.
  void* const handler = ::AddVectoredExceptionHandler(1, &SwallowThreadName);
  if (!handler) return;
  ::RaiseException(kSetThreadNameException, 0, static_cast<DWORD>(sizeof info / sizeof(ULONG_PTR)),
                   reinterpret_cast<const ULONG_PTR*>(&info));
  ::RemoveVectoredExceptionHandler(handler);
}

using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// Present from Windows 10 1607 on; older systems have only the debugger convention.
SetThreadDescriptionFunction SetThreadDescriptionCall() {
  const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  if (!kernel) return nullptr;
  // Through a function type without parameters, which converts to any other without warning.
  return reinterpret_cast<SetThreadDescriptionFunction>(
      reinterpret_cast<void (*)()>(::GetProcAddress(kernel, "SetThreadDescription")));
}

struct ThreadStart {
  std::function<void()> body;
  bool lowestPriority;
  int creatorPriority;
};

unsigned __stdcall RunThread(void* argument) {
  const std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(argument));
  // A new thread starts at normal priority whatever its creator's (Linux threads inherit it).
  if (start->lowestPriority) {
    LowerCurrentThreadPriority();
  } else if (start->creatorPriority != THREAD_PRIORITY_ERROR_RETURN &&
             start->creatorPriority != ::GetThreadPriority(::GetCurrentThread())) {
    ::SetThreadPriority(::GetCurrentThread(), start->creatorPriority);
  }
  // The body catches what it can report; anything else must not end the process.
  try {
    start->body();
  } catch (...) {
  }
  return 0;
}

}  // namespace

void LowerCurrentThreadPriority() {
  ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_LOWEST);
}

int CurrentThreadPriority() {
  return ::GetThreadPriority(::GetCurrentThread());
}

bool StartDetachedThread(std::function<void()> body, bool lowestPriority, uint32_t* error) {
  // The system's own thread, not a runtime thread object: nothing is left to join or detach.
  auto start = std::make_unique<ThreadStart>(
      ThreadStart{std::move(body), lowestPriority, ::GetThreadPriority(::GetCurrentThread())});
  const uintptr_t thread = ::_beginthreadex(nullptr, 0, &RunThread, start.get(), 0, nullptr);
  if (thread == 0) {
    if (error) *error = ::GetLastError();
    return false;
  }
  // The thread owns the start from here on.
  start.release();
  ::CloseHandle(reinterpret_cast<HANDLE>(thread));
  return true;
}

void NameCurrentThread(const char* name) {
  if (!name) return;
  static const SetThreadDescriptionFunction setDescription = SetThreadDescriptionCall();
  if (setDescription) {
    std::u16string wide = Utf8ToUtf16(name);
    if (wide.size() > 15) {
      // Not between the two halves of a surrogate pair.
      wide.resize(wide[14] >= 0xD800 && wide[14] <= 0xDBFF ? 14 : 15);
    }
    setDescription(::GetCurrentThread(), reinterpret_cast<PCWSTR>(wide.c_str()));
  }
  if (::IsDebuggerPresent()) TellDebugger(name);
}

bool PinLibrary() {
  static const bool pinned = [] {
    HMODULE module = nullptr;
    return ::GetModuleHandleExW(
               GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
               reinterpret_cast<LPCWSTR>(&PinLibrary), &module) != 0;
  }();
  return pinned;
}

}  // namespace korvex::platform
