// Load-time work of the shared library: the process-wide state comes into being before any host
// call. It starts no thread and loads no library.
#include "logging/current_logger.h"
#include "logging/debug_settings.h"

namespace {

struct LibraryLoad {
  LibraryLoad() {
    korvex::GetLogger();
    korvex::LoadDebugSettings();
  }
};

const LibraryLoad g_load;

}  // namespace
