/*
 * Plays a nearly full device through the process-wide write fault. The constructor's
 * ScopedServices resets the shared globals and installs Take, which then decides how many bytes
 * each write may pass. All state lives in these globals, hence one instance at a time.
 */
#include "support/limited_device.h"

#include <algorithm>
#include <utility>

namespace korvex::test {

namespace {

std::size_t g_room = 0;
std::size_t g_perWrite = 0;
bool g_released = false;
bool g_inOtherWriter = false;
std::function<void()> g_otherWriter;

std::size_t Take(std::size_t requested) {
  if (g_released || g_inOtherWriter) return requested;
  // With room 10 and perWrite 4, successive writes pass 4, 4, 2, then 0.
  const std::size_t take = std::min({requested, g_room, g_perWrite});
  if (take == 0 && g_otherWriter) {
    g_inOtherWriter = true;
    // The callback is cleared before it runs, so it runs once. While it runs, its own writes pass
    // in full.
    std::exchange(g_otherWriter, nullptr)();
    g_inOtherWriter = false;
  }
  g_room -= take;
  return take;
}

}  // namespace

LimitedDevice::LimitedDevice(std::size_t room, std::size_t perWrite)
    : services_([room, perWrite](platform::Services& services) {
        g_room = room;
        g_perWrite = perWrite;
        g_released = false;
        g_otherWriter = nullptr;
        services.writeFault = &Take;
      }) {}

LimitedDevice::~LimitedDevice() {
  g_otherWriter = nullptr;
}

void LimitedDevice::BeforeFirstRefusal(std::function<void()> otherWriter) {
  g_otherWriter = std::move(otherWriter);
}

void LimitedDevice::Release() {
  g_released = true;
}

}  // namespace korvex::test
