// The exported calls on the usage log: the recent runs and log delivery.
#include <tarnell/usage_log.h>

#include "base/status_codes.h"
#include "metering/last_products_run.h"
#include "metering/log_delivery.h"
#include "util/export_guard.h"

#include <optional>

LC_API int32_t LC_CALL LicenseClient_GetLastProductsRun(uint32_t minutes,
                                                        LicenseClientProductRunList** runs) {
  // The runs pointer is passed on unchecked; GetLastProductsRun decides what a null pointer means.
  return korvex::Guarded(u"LicenseClient_GetLastProductsRun", korvex::kFailure,
                         [&] { return korvex::GetLastProductsRun(minutes, runs); });
}

LC_API void LC_CALL LicenseClient_FreeProductRunList(LicenseClientProductRunList** runs) {
  korvex::Guarded(u"LicenseClient_FreeProductRunList", [&] {
    // A null pointer-to-list is ignored; there is nothing to free or clear.
    if (!runs) return;
    // The host's pointer is cleared after the free, so it no longer names the freed list.
    korvex::FreeProductRunList(*runs);
    *runs = nullptr;
  });
}

LC_API int32_t LC_CALL LicenseClient_SendLogs(int32_t wait) {
  // Any non-zero wait, not just 1, asks for the wait.
  return korvex::Guarded(u"LicenseClient_SendLogs", korvex::kFailure,
                         [&] { return korvex::StartLogTransmitter(wait != 0); });
}

LC_API int32_t LC_CALL LicenseClient_GetTransmitterExitCode(int32_t* exitCode) {
  return korvex::Guarded(u"LicenseClient_GetTransmitterExitCode", korvex::kFailure, [&] {
    if (!exitCode) return korvex::kBadArgument;
    const std::optional<int32_t> code = korvex::LastTransmitterExitCode();
    // With no recorded exit code the result is kFailure, and *exitCode is left untouched.
    if (!code) return korvex::kFailure;
    *exitCode = *code;
    return korvex::kOk;
  });
}
