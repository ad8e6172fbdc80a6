// A device with little room left, played through the write fault of File so that the same full
// disk can be tested on every target. While an instance lives it stands for every write of the
// process; one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/services.h"

namespace korvex::test {

class LimitedDevice {
 public:
  // Takes `room` more bytes, at most `perWrite` of them in one write, then refuses every write.
  explicit LimitedDevice(std::size_t room, std::size_t perWrite = SIZE_MAX);
  ~LimitedDevice();
  LimitedDevice(const LimitedDevice&) = delete;
  LimitedDevice& operator=(const LimitedDevice&) = delete;

  // Runs once, just before the first write that finds the device full, with real writes: another
  // writer's turn between two writes of the library.
  void BeforeFirstRefusal(std::function<void()> otherWriter);
  // Space returns: every write goes through again.
  void Release();

 private:
  platform::testing::ScopedServices services_;
};

}  // namespace korvex::test
