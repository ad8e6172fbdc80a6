// Load-time work of the shared library: the process-wide state comes into being before any host
// call. It starts no thread and loads no library.
#include "diagnostics/built_in_logger.h"
#include "diagnostics/debug_settings.h"
#include "metering/send_logs_flag.h"
#include "util/export_guard.h"

namespace {

struct LibraryLoad {
  // Nothing may abort the host's loading of the library: a failure is logged, if a logger can be
  // had at all, and the library goes on with its defaults.
  LibraryLoad() noexcept {
    korvex::Guarded(u"library load", [] {
      korvex::SetUpBuiltInLogger();
      if (const auto forced = korvex::LoadDebugSettings().forcedSend) {
        korvex::SetSendLogsRequested(*forced);
      }
    });
  }
};

const LibraryLoad g_load;

}  // namespace
