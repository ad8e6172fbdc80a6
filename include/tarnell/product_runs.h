/* Product runs: the start entry points that meter a run of a host's product, and the metering
   controls around them. */
#ifndef TARNELL_KORVEX_PRODUCT_RUNS_H
#define TARNELL_KORVEX_PRODUCT_RUNS_H

#include "client_attributes.h"
#include "korvex_types.h"

/* Every start entry point builds one usage record (product id, version, site key, server, host,
   user, start and end, process id, feature string in upper case, client attributes) and returns
   LC_RUN_ACCEPTED (101) when the record is valid and has been handed on, LC_RUN_REFUSED (-1)
   otherwise: a version with any character other than digits and "." (an empty version is refused
   as well), product id 0, a client-attributes handle that LicenseClient_InitClientAttributesStruct
   did not make (or that was freed), or a value that cannot be written on one usage-log line
   (a line break anywhere, a "|" outside the feature string).

   `minutes` is the metering period; it is kept in seconds as minutes x 60 modulo 2^32. A period of
   0 is accepted and writes nothing. Longer texts are cut to their field (version and site key 63
   characters, feature string and attributes 1023, user name and host name 127, SIDs 255).

   Desktop runs (this machine, this user) are written on a thread of their own at the lowest
   priority: once at the start and again each time their period ends (up to a minute early),
   for as long as the process lives; runs of the same period share their period ends. Client
   runs are written once per period for the same client, user and values; Server runs once per
   call. Client and Server runs are completed in the caller's thread when their identity is
   complete. The 2-forms are the 3-forms; the plain forms attach this machine's default client
   attributes. `attributes` and a null `siteKey` (the product's configured site key) may be
   null. */
LC_API int32_t LC_CALL LicenseClient_StartDesktopLicense3(int32_t productId,
                                                          const LC_WCHAR* version, uint32_t minutes,
                                                          const LC_WCHAR* featureString,
                                                          const ClientAttributesStruct* attributes);
LC_API int32_t LC_CALL LicenseClient_StartDesktopLicense2(int32_t productId,
                                                          const LC_WCHAR* version, uint32_t minutes,
                                                          const LC_WCHAR* featureString,
                                                          const ClientAttributesStruct* attributes);
LC_API int32_t LC_CALL LicenseClient_StartDesktopLicense(int32_t productId, const LC_WCHAR* version,
                                                         uint32_t minutes,
                                                         const LC_WCHAR* featureString);

LC_API int32_t LC_CALL LicenseClient_StartClientLicense3(
    int32_t productId, const LC_WCHAR* version, uint32_t minutes, const LC_WCHAR* hostName,
    const LC_WCHAR* hostSid, const LC_WCHAR* userName, const LC_WCHAR* userSid,
    const LC_WCHAR* siteKey, const LC_WCHAR* featureString,
    const ClientAttributesStruct* attributes);
LC_API int32_t LC_CALL LicenseClient_StartClientLicense2(
    int32_t productId, const LC_WCHAR* version, uint32_t minutes, const LC_WCHAR* hostName,
    const LC_WCHAR* hostSid, const LC_WCHAR* userName, const LC_WCHAR* userSid,
    const LC_WCHAR* siteKey, const LC_WCHAR* featureString,
    const ClientAttributesStruct* attributes);
LC_API int32_t LC_CALL LicenseClient_StartClientLicense(
    int32_t productId, const LC_WCHAR* version, uint32_t minutes, const LC_WCHAR* hostName,
    const LC_WCHAR* hostSid, const LC_WCHAR* userName, const LC_WCHAR* userSid,
    const LC_WCHAR* siteKey, const LC_WCHAR* featureString);

/* A Server run: the user is the caller's client; the host is this machine. */
LC_API int32_t LC_CALL LicenseClient_StartServerLicense3(int32_t productId, const LC_WCHAR* version,
                                                         uint32_t minutes, const LC_WCHAR* userName,
                                                         const LC_WCHAR* userSid,
                                                         const LC_WCHAR* siteKey,
                                                         const LC_WCHAR* featureString,
                                                         const ClientAttributesStruct* attributes);
LC_API int32_t LC_CALL LicenseClient_StartServerLicense2(int32_t productId, const LC_WCHAR* version,
                                                         uint32_t minutes, const LC_WCHAR* userName,
                                                         const LC_WCHAR* userSid,
                                                         const LC_WCHAR* siteKey,
                                                         const LC_WCHAR* featureString,
                                                         const ClientAttributesStruct* attributes);
LC_API int32_t LC_CALL LicenseClient_StartServerLicense(int32_t productId, const LC_WCHAR* version,
                                                        uint32_t minutes, const LC_WCHAR* userName,
                                                        const LC_WCHAR* userSid,
                                                        const LC_WCHAR* siteKey,
                                                        const LC_WCHAR* featureString);

/* Places "license.log" and "licbkup.log" in this directory (at most 260 characters are kept),
   used as given from then on. Set it before starting product runs. Returns 0; -126 for null. */
LC_API int32_t LC_CALL LicenseClient_SetLicenseLogFilePath(const LC_WCHAR* directory);

typedef enum GP_PARAMS {
  /* input: pointer to a signed 32-bit size in bytes: the shadow copy's size above which the
     usage logs are delivered (default 51200) */
  GP_LOG_SIZE_THRESHOLD = 0
} GP_PARAMS;
/* Sets a library-wide metering parameter. Returns 0 for GP_LOG_SIZE_THRESHOLD (a null input
   changes nothing); 0x8000 for any other `which`. `output` is not used. */
LC_API int32_t LC_CALL LicenseClient_GPFunc(int32_t which, const void* input, void* output);

/* The window the proxy-credential dialog is shown over (Windows); returns `window`. */
LC_API void* LC_CALL LicenseClient_SetParentWindow(void* window);

/* The product version the last run of the product recorded ("Version" in the product's key
   "Software\Tarnell\Licensing\1.1\Applications\<id>", or in its per-feature subkey
   "<id>\<feature string>" when the store has one; a version is recorded only for products whose
   key exists). Returns 0; -126 for a null buffer, a capacity of 0 or a negative product id;
   -50003 when no version is recorded; -169 when the version with its terminator does not fit.
   The buffer is emptied first. */
LC_API int32_t LC_CALL LicenseClient_GetVersion(LC_WCHAR* buffer, uint32_t capacity,
                                                int32_t productId, const LC_WCHAR* featureString);

/* Signals the named event "tarnell.killLicPeriodThread" that ends the heartbeat thread of a
   process's Desktop runs (one process waiting on it ends its heartbeat; the library itself never
   signals it). Its runs stay in the process's list and are no longer written when their periods
   end; later Desktop starts are still written at their start. Returns 0 when the event was
   signalled; -50003 when no process has created it (no heartbeat has run since the system
   started, on Windows none is running); 0x8000 when it cannot be signalled. */
LC_API int32_t LC_CALL LicenseClient_SignalKillEvent(void);

/* Does nothing: the library is ready once it is loaded. */
LC_API void LC_CALL LicenseClient_Initialize(void);

#endif
