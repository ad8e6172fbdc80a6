// Test entry point: open retries do not pause, so that retry tests do not wait.
#include <gtest/gtest.h>

#include "platform/services.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  korvex::platform::Services services;
  services.pause = [](uint32_t) {};
  korvex::platform::testing::ReplaceServices(services);
  return RUN_ALL_TESTS();
}
