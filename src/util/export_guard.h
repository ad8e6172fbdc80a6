// No exception leaves an export: each export runs its body through Guarded, which logs one line
// for an exception and answers with the export's failure value.
#pragma once

#include <exception>
#include <type_traits>

namespace korvex {

// Logs "exception in <export>: <what>" at Error; never throws.
void LogCaughtException(const char16_t* where, const char* what) noexcept;

template <class Body, class Result = std::invoke_result_t<Body>>
Result Guarded(const char16_t* where, Result failure, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    LogCaughtException(where, e.what());
  } catch (...) {
    LogCaughtException(where, "unknown exception");
  }
  return failure;
}

template <class Body>
void Guarded(const char16_t* where, Body&& body) noexcept {
  try {
    body();
  } catch (const std::exception& e) {
    LogCaughtException(where, e.what());
  } catch (...) {
    LogCaughtException(where, "unknown exception");
  }
}

}  // namespace korvex
