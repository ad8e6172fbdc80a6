// Test entry point: open retries do not pause, so that retry tests do not wait.
#include <gtest/gtest.h>

#include "util/local_log_handler_testing.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  korvex::testing::SetOpenRetryPause([](uint32_t) {});
  return RUN_ALL_TESTS();
}
