// How long a test waits for something that only a hang keeps from happening. It is no measure of
// speed: the tests run under Wine and the sanitizers on loaded machines, so the bound is one that
// no working build comes near. CTest's time-out per test program stays the last resort.
#pragma once

#include <chrono>
#include <cstdint>

namespace korvex::test {

inline constexpr std::chrono::minutes kHangLimit{5};

// The same bound for platform waits that take milliseconds.
inline constexpr uint32_t kHangLimitMs =
    static_cast<uint32_t>(std::chrono::milliseconds(kHangLimit).count());

}  // namespace korvex::test
