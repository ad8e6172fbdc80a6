// The usage-log directory as the library chooses it, for hosts and tools that want to show it.
#include <tarnell/usage_log.h>

#include <string>

#include "base/status_codes.h"
#include "base/text.h"
#include "base/wide.h"
#include "logging/log.h"
#include "metering/log_directory.h"
#include "util/export_guard.h"

LC_API int32_t LC_CALL LicenseClient_GetLicenseLogFilePath(LC_WCHAR* buffer, int32_t capacity) {
  return korvex::Guarded(u"LicenseClient_GetLicenseLogFilePath", korvex::kFailure, [&] {
    if (!buffer || capacity <= 0) {
      korvex::log::Debug(u"Return buffer undersize");
      return korvex::kBadArgument;
    }
    const std::u16string directory = korvex::GetLogDirectory(u"license.log");
    // The directory needs room for its terminator: with capacity 10, a 9-character directory fits
    // but a 10-character one is refused, and the buffer is left empty.
    if (directory.size() >= static_cast<std::size_t>(capacity)) {
      korvex::log::Debug(u"Return buffer too small");
      korvex::FromPublic(buffer)[0] = u'\0';
      return korvex::kBufferTooSmall;
    }
    korvex::CopyCut(korvex::FromPublic(buffer), static_cast<std::size_t>(capacity), directory);
    return korvex::kOk;
  });
}
