/*
 * Thin wrappers over Win32 for process and thread ids, local time, sleeping and the executable's
 * file name; RunAtProcessExit registers nothing and reports false.
 */
#include "platform/process.h"

#include "base/text.h"
#include "platform/win32/wide_path.h"

namespace korvex::platform {

uint32_t CurrentProcessId() {
  return ::GetCurrentProcessId();
}

uint32_t CurrentThreadId() {
  return ::GetCurrentThreadId();
}

LocalTime LocalTimeNow() {
  SYSTEMTIME now{};
  ::GetLocalTime(&now);
  return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

bool ProcessBaseName(char16_t* buffer, std::size_t capacity, uint32_t* error) {
  wchar_t path[MAX_PATH + 1];
  const DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
  // A name that was cut comes back with n equal to the buffer size, MAX_PATH + 1, and is reported
  // as ERROR_INSUFFICIENT_BUFFER.
  if (n == 0 || n > MAX_PATH) {
    if (error) *error = n == 0 ? ::GetLastError() : ERROR_INSUFFICIENT_BUFFER;
    CopyCut(buffer, capacity, u"");
    return false;
  }
  const std::u16string_view full(reinterpret_cast<const char16_t*>(path), n);
  // Either separator ends the directory part; for example, C:\a\b.exe gives b.exe, and a name with
  // no separator is copied whole.
  const std::size_t slash = full.find_last_of(u"\\/");
  CopyCut(buffer, capacity, slash == full.npos ? full : full.substr(slash + 1));
  return true;
}

void SleepMilliseconds(uint32_t milliseconds) {
  ::Sleep(milliseconds);
}

bool RunAtProcessExit(void (*)()) {
  return false;
}

}  // namespace korvex::platform
