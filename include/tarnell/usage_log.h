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

/* Starts the log transmitter ("Tarnell.logrelay.exe" on Windows, "Tarnell.logrelay" elsewhere),
   looked for beside the host executable, then beside this library, which delivers the usage logs.
   It is started whether or not the library has found delivery due. With a non-zero wait, the call
   returns only when the transmitter has ended. Returns 0 when it was started; 0x8000 when it is
   being started by another call at this moment, cannot be found, or cannot be started. */
LC_API int32_t LC_CALL LicenseClient_SendLogs(int32_t wait);

#endif
