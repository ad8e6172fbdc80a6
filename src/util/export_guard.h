// No exception leaves an export: each export runs its body through Guarded, which logs one line
// for an exception and answers with the export's failure value.
#pragma once

#include <exception>
#include <type_traits>
#include <utility>

namespace korvex {

// Logs "exception in <export>: <what>" at Error; never throws. When the logger itself cannot be
// had or fails, nothing is written.
void LogCaughtException(const char16_t* where, const char* what) noexcept;

// Runs `body`; for an exception, logs it and answers with `fail()`, for a failure answer that has
// to undo part of the work first (such as emptying the caller's buffer). `fail` must not throw.
template <class Body, class Fail, class Result = std::invoke_result_t<Body>>
Result GuardedOr(const char16_t* where, Body&& body, Fail&& fail) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    LogCaughtException(where, e.what());
  } catch (...) {
    LogCaughtException(where, "unknown exception");
  }
  return fail();
}

template <class Body, class Result = std::invoke_result_t<Body>>
Result Guarded(const char16_t* where, std::type_identity_t<Result> failure, Body&& body) noexcept {
  return GuardedOr(where, std::forward<Body>(body), [&]() noexcept { return failure; });
}

template <class Body>
void Guarded(const char16_t* where, Body&& body) noexcept {
  GuardedOr(where, std::forward<Body>(body), []() noexcept {});
}

}  // namespace korvex
