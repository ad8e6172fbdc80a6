// Test entry point: the built-in logger is set up as the shared library sets it up, and open
// retries do not pause, so that retry tests do not wait.
#include <gtest/gtest.h>

#include "diagnostics/built_in_logger.h"
#include "util/local_log_handler_testing.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  korvex::SetUpBuiltInLogger();
  korvex::testing::SetOpenRetryPause([](uint32_t) {});
  return RUN_ALL_TESTS();
}
