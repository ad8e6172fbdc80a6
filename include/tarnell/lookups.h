/* The two lookups the configured server answers: a URL of the server's URL directory, and one
   numbered setting of the installation's site. Both are SOAP calls made on the caller's thread;
   they block until the server has answered (or the transport has given up). */
#ifndef TARNELL_KORVEX_LOOKUPS_H
#define TARNELL_KORVEX_LOOKUPS_H

#include "korvex_types.h"

/* The URL the server's URL directory keeps under `urlKey`, into `buffer` (cut to capacity - 1
   characters). `productId` chooses the server (its own "Server" setting, else the
   library-wide one). Returns 0 (the URL may be empty: the server knows no URL for the key);
   -126 for a null buffer or key or a capacity below 1; -14001 when no server is configured;
   -14002 for a SOAP fault; -14004 or a WinINet error number (12001 to 12999, e.g. 12007: the
   server's name does not resolve) when the exchange failed; 0x8000 when the reply has no status;
   the reply's non-zero status. The buffer is left untouched unless 0 is returned. */
LC_API int32_t LC_CALL LicenseClient_GetROSTAUrl(LC_WCHAR* buffer, int32_t capacity,
                                                 int32_t productId, const LC_WCHAR* urlKey);

/* The value of the site's server setting `settingId`, into `buffer` (cut to capacity - 1
   characters; empty when none was read). Returns 0, also when the reply carries no value;
   0x8000 when no reply was received or the reply is a SOAP fault; -126 for a null buffer or a
   capacity below 1. */
LC_API int32_t LC_CALL LicenseClient_GetServerConfiguration(int32_t settingId, LC_WCHAR* buffer,
                                                            int32_t capacity);

#endif
