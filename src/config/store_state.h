// What a value read from the configuration store was read under: the store's change token
// (platform::StoreChangeToken(), taken before the read) and the process's root choice. A value
// kept from one call to the next still holds while both are the same.
#pragma once

#include <cstdint>

#include "config/reg_key.h"

namespace korvex {

struct StoreState {
  uint64_t token = 0;
  bool localMachine = false;

  // The state now, for a token just taken; asking for the root choice opens nothing.
  static StoreState Now(uint64_t token) { return {token, RegKey::UseLocalMachine()}; }
  bool operator==(const StoreState&) const = default;
};

}  // namespace korvex
