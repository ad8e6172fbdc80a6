// The exported lookups of values the server administers.
#include <tarnell/lookups.h>

#include "base/status_codes.h"
#include "base/text.h"
#include "base/wide.h"
#include "config/connection_settings.h"
#include "logging/log.h"
#include "platform/com_scope.h"
#include "util/export_guard.h"
#include "webservice/lookups.h"

LC_API int32_t LC_CALL LicenseClient_GetROSTAUrl(LC_WCHAR* buffer, int32_t capacity,
                                                 int32_t productId, const LC_WCHAR* urlKey) {
  return korvex::Guarded(u"LicenseClient_GetROSTAUrl", korvex::kFailure, [&] {
    // All three inputs are needed: the buffer takes the result, and urlKey is read by the lookup.
    if (!buffer || capacity < 1 || !urlKey) {
      korvex::log::Debug(u"GetROSTAUrl: no buffer or key");
      return korvex::kBadArgument;
    }
    // A host thread without COM gets it for the call.
    const korvex::platform::ComScope com;
    korvex::SF_GetURL call(korvex::FromPublic(urlKey), productId);
    const int32_t result = call.Execute();
    // A failed lookup returns its own status and leaves the buffer exactly as the host gave it.
    if (result != korvex::kOk) return result;
    korvex::CopyCut(korvex::FromPublic(buffer), static_cast<std::size_t>(capacity), call.url());
    return korvex::kOk;
  });
}

LC_API int32_t LC_CALL LicenseClient_GetServerConfiguration(int32_t settingId, LC_WCHAR* buffer,
                                                            int32_t capacity) {
  return korvex::Guarded(u"LicenseClient_GetServerConfiguration", korvex::kFailure, [&] {
    if (!buffer || capacity < 1) {
      korvex::log::Debug(u"GetServerConfiguration: no buffer");
      return korvex::kBadArgument;
    }
    korvex::SF_GetServerSetting call(korvex::ReadSiteKey(0).c_str(), settingId);
    const int32_t result = call.Run();
    // Unlike GetROSTAUrl, the value is copied whether or not Run succeeded, and Run's status is
    // returned only afterwards.
    korvex::CopyCut(korvex::FromPublic(buffer), static_cast<std::size_t>(capacity), call.value());
    return result;
  });
}
