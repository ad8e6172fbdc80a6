// Load-time work of the shared library: the process-wide state comes into being before any host
// call. It starts no thread and loads no library.
#include "logging/current_logger.h"
#include "logging/debug_settings.h"
#include "util/export_guard.h"

namespace {

struct LibraryLoad {
  // Nothing may abort the host's loading of the library: a failure is logged, if a logger can be
  // had at all, and the library goes on with its defaults.
  LibraryLoad() noexcept {
    korvex::Guarded(u"library load", [] {
      korvex::GetLogger();
      korvex::LoadDebugSettings();
    });
  }
};

const LibraryLoad g_load;

}  // namespace
