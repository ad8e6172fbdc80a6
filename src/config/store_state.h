// What a value read from the configuration store was read under: the store's change token
// (platform::StoreChangeToken(), taken before the read) and the process's root choice. A value
// kept from one call to the next still holds while both are the same.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include "config/reg_key.h"

namespace korvex {

struct StoreState {
  uint64_t token = 0;
  bool localMachine = false;

  // The state now, for a token just taken; asking for the root choice opens nothing.
  static StoreState Now(uint64_t token) { return {token, RegKey::UseLocalMachine()}; }
  bool operator==(const StoreState&) const = default;
};

// Answers read from the store, kept together with the state they were read under. The lock
// guards the answers only: the store is read and written, and messages are logged, outside it,
// so that neither a slow store nor a host's logger holds up other callers.
template <class Answers>
class KeptUnderState {
 public:
  // What `look(answers)` gives when the answers were read under `state`; else an empty result
  // of its type (nothing, false, no answers).
  template <class Look>
  auto Find(const StoreState& state, Look look) {
    std::lock_guard<std::mutex> guard(lock_);
    using Result = decltype(look(std::as_const(answers_)));
    if (readUnder_ != state) return Result{};
    return look(std::as_const(answers_));
  }
  // Lets `change(answers)` add what was read under `state`; answers of another state go first.
  template <class Change>
  void Keep(const StoreState& state, Change change) {
    std::lock_guard<std::mutex> guard(lock_);
    if (readUnder_ != state) {
      readUnder_ = state;
      answers_ = Answers{};
    }
    change(answers_);
  }

 private:
  std::mutex lock_;
  std::optional<StoreState> readUnder_;
  Answers answers_{};
};

}  // namespace korvex
