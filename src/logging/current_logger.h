// The current logger: the built-in one unless a host installed its own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include <tarnell/logger.h>

namespace korvex {

class LocalLogger;

namespace detail {
extern std::atomic<NativeLogging::ILogger*> g_currentLogger;
NativeLogging::ILogger* CreateCurrentLogger();
}  // namespace detail

// The current logger, created at first use. Inline: every message asks for it, and a message at
// a disabled severity should cost no more than the logger's one virtual call.
inline NativeLogging::ILogger* GetLogger() {
  NativeLogging::ILogger* logger = detail::g_currentLogger.load(std::memory_order_acquire);
  return logger ? logger : detail::CreateCurrentLogger();
}
// The built-in logger while it is current, else null.
LocalLogger* GetBuiltInLogger();
// Makes a host's logger current; the built-in logger is retired.
void InstallLogger(NativeLogging::ILogger* logger);

// The most verbose enabled severity (-5 .. 0), or 1 when none is enabled.
int32_t GetMostVerboseSeverity();

// The built-in logger's file path, cut to the capacity; null when there is no such file.
char16_t* GetDiagnosticLogPath(char16_t* buffer, std::size_t capacity);

}  // namespace korvex
