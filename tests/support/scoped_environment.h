// Sets an environment variable for the life of a test and restores what was there before.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace korvex::test {

inline void SetEnvironment(const std::string& name, const std::optional<std::string>& value) {
#if defined(_WIN32)
  // The library reads the process environment block, which this call changes.
  ::SetEnvironmentVariableA(name.c_str(), value ? value->c_str() : nullptr);
#else
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
#endif
}

inline std::optional<std::string> GetEnvironment(const std::string& name) {
#if defined(_WIN32)
  char buffer[32768];
  const DWORD n = ::GetEnvironmentVariableA(name.c_str(), buffer, sizeof buffer);
  if (n == 0 || n >= sizeof buffer) return std::nullopt;
  return std::string(buffer, n);
#else
  const char* value = std::getenv(name.c_str());
  return value ? std::optional<std::string>(value) : std::nullopt;
#endif
}

class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, const std::optional<std::string>& value)
      : name_(std::move(name)), previous_(GetEnvironment(name_)) {
    SetEnvironment(name_, value);
  }
  ~ScopedEnvironment() { SetEnvironment(name_, previous_); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace korvex::test
