#include "util/export_guard.h"

#include "logging/log.h"

namespace korvex {

void LogCaughtException(const char16_t* where, const char* what) noexcept {
  try {
    log::Error(u"exception in %s: %S", where, what);
  } catch (...) {
    // Nothing more can be reported.
  }
}

}  // namespace korvex
