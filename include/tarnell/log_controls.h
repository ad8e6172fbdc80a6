/* Controls of the diagnostic log: install a host logger, switch severities, place "licmsg.log". */
#ifndef TARNELL_KORVEX_LOG_CONTROLS_H
#define TARNELL_KORVEX_LOG_CONTROLS_H

#include "korvex_types.h"

#if defined(__cplusplus)
#include "logger.h"
typedef NativeLogging::ILogger LC_LOGGER;
#else
typedef struct LC_LOGGER LC_LOGGER;
#endif

/* Makes the host's logger current. The built-in logger it replaces is retired; a host logger it
   replaces is dropped, never deleted. Returns 0.
   Null takes a host's logger out of use: the built-in logger returns as it was, and the call
   returns once no thread of the library is inside the host's logger any more (0). A host must do
   this before it destroys its logger. Where no host logger is current, null is refused with -126
   and nothing changes.
   At a normal process exit on Linux the library takes the host's logger out of use by itself,
   before the destructors of objects the host made before installing it; on Windows, and for a
   logger made after it was installed, the host withdraws it as above. */
LC_API int32_t LC_CALL LicenseClient_SetLogger(LC_LOGGER* logger);

/* The current logger (the built-in one unless a host installed its own), so that a host can write
   into the same diagnostic log. The library keeps ownership; never delete it. */
LC_API LC_LOGGER* LC_CALL LicenseClient_GetLogger(void);

/* Built-in logger only: enables (low byte of flag non-zero) or disables one severity (-5..0). */
LC_API void LC_CALL LicenseClient_SetLoggerSeverity(int32_t severity, int32_t flag);

/* Built-in logger only: enables exactly the severities at or above the level. */
LC_API void LC_CALL LicenseClient_SetLoggerSeverityLevel(int32_t level);

/* As LicenseClient_SetLoggerSeverityLevel, but a level outside -5..0 is refused with -126. */
LC_API int32_t LC_CALL LicenseClient_SetLoggerOutputLevel(int32_t level);

/* Built-in logger only: places the diagnostic log in a directory (file name "licmsg.log") or at a
   file path. A location that cannot be written switches diagnostic output off for the process.
   Returns 0 when placed or when a host logger is current, -126 for a null or empty path, and
   0x8000 when the location failed its test and output was switched off. */
LC_API int32_t LC_CALL LicenseClient_SetErrorLogPath(const LC_WCHAR* path);

#endif
