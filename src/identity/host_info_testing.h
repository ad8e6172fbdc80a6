// Test-only replacement of the platform facts HostInfo builds on, so that the fallback chains and
// limits can be tested with names of any length and with failing sources. Never exported.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace korvex::testing {

struct HostFactOverrides {
  // Each one that is set answers instead of the platform: 0 and the text, or an error code.
  std::function<uint32_t(std::u16string&)> accountName = nullptr;
  std::function<uint32_t(std::u16string&)> computerDnsName = nullptr;
};

// Makes the overrides current until the next call; null restores the platform's answers. The
// overrides must outlive their use.
void SetHostFactOverrides(const HostFactOverrides* overrides);

}  // namespace korvex::testing
