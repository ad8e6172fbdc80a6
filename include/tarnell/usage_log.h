/* The usage log "license.log" and its shadow copy "licbkup.log". */
#ifndef TARNELL_KORVEX_USAGE_LOG_H
#define TARNELL_KORVEX_USAGE_LOG_H

#include "korvex_types.h"

/* The directory of the usage logs: the one the host set, or else the one the library chooses on
   first use and keeps (the machine's common application data when the settings are kept
   machine-wide, else the account's local application data, each with "Tarnell/Licensing" below,
   else a directory of the account's own below the temporary directory).
   Returns 0; -126 for a null buffer or a capacity below 1; -169 when the directory with its
   terminator does not fit (the buffer is then empty). */
LC_API int32_t LC_CALL LicenseClient_GetLicenseLogFilePath(LC_WCHAR* buffer, int32_t capacity);

#endif
