// The recent product runs of the usage log, as the exported list hands them to a host.
#pragma once

#include <cstdint>

#include <tarnell/usage_log.h>

namespace korvex {

// The runs of the last `minutes`, newest first, in a list the host frees with FreeProductRunList.
int32_t GetLastProductsRun(uint32_t minutes, LicenseClientProductRunList** runs);
void FreeProductRunList(LicenseClientProductRunList* runs);

}  // namespace korvex
