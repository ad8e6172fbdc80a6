// Test entry point: the built-in logger is set up as the shared library sets it up, and open
// retries do not pause, so that retry tests do not wait.
#include <gtest/gtest.h>

#include "diagnostics/built_in_logger.h"
#include "platform/services.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  korvex::SetUpBuiltInLogger();
  korvex::platform::Services services;
  services.pause = [](uint32_t) {};
  korvex::platform::testing::ReplaceServices(services);
  return RUN_ALL_TESTS();
}
