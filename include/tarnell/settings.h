/* Connection settings: the metering server, SSL, and the proxy with its credentials.

   Where the settings live
   -----------------------
   Every setting is a value in the base key "Software\Tarnell\Licensing\1.1" of the configuration
   store (the registry on Windows; on Linux an SQLite database per root, see the README), under
   the current user (HKCU) or the local machine (HKLM). Readers look under HKCU first and fall
   back to HKLM. When the policy key "Software\Policies\Tarnell\Licensing\1.1" holds a non-zero
   32-bit "PLEXONServer", each value present there takes precedence over the base key. Writers
   always write the base key, at the root the library chose for the process (HKCU when it already
   holds the library's data, else HKLM when it can be written, else HKCU).

     "Server"          text    host name, optionally ":port"; missing: no server
     "UseSSL"          number  non-zero: connect with SSL; missing: 0
     "UseProxy"        number  non-zero: go through the proxy; missing: 0
     "ProxyName"       text    proxy address
     "ProxyNeedsAuth"  number  non-zero: the proxy needs credentials
     "ProxyUserName"   text    proxy user name
     "ProxyPassword"   text    proxy password, stored only in protected form (below)
     "ProxyTokenKey"   text    key of the proxy access token (below), written by the installer
     "SiteKey"         text    the installation's default site key

   Product ids
   -----------
   A product id of 0 addresses the library-wide values above. A positive product id adds the
   product's own key "Applications\<id>" below the base key (and below the policy key): a value
   present there overrides the library-wide value for that product only, and a missing one falls
   back to it. Writers given a positive product id write the product's key. Example: with
   "Applications\42\UseSSL" = 1 and no "UseSSL" in the base key, product 42 uses SSL and every
   other product does not.

   Site keys
   ---------
   The installation's default site key is the text value "SiteKey" in the base key; a product's
   site key is "SiteKey" in its product key "Applications\<id>", falling back to the default.
   Where neither is configured (or the value is blank), the site key is "1".

   The proxy password
   ------------------
   The clear password never reaches the store or the diagnostic log. It is stored as "1:" followed
   by the Base64 of its UTF-8 bytes sealed by the platform: DPAPI for the current account on
   Windows; on Linux AES-256-GCM under a random 256-bit key that the library creates on first use
   in a key file readable only by its owner (mode 0600), beside the store database of the root
   the password is written to (that database's path with ".key" appended). Only the account that
   stored the password can read it back. The clear password and its stored form are each limited
   to 2047 characters; the stored form is the tighter limit (about 1,500 ASCII characters of
   password on Linux, somewhat fewer on Windows).

   The proxy access token
   ----------------------
   LicenseClient_GetProxyInformation answers only a caller that presents the access token of the
   computer it runs on. The token is the lowercase hexadecimal HMAC-SHA256 (64 characters)
     key:     the UTF-8 bytes of the "ProxyTokenKey" setting (policy key when switched on, else
              the base key under HKCU, else under HKLM), as the installer wrote it;
     message: the UTF-8 bytes of the computer's host name, upper-cased;
   the host name is the one LicenseClient_GetComputerName reports (<tarnell/host_info.h>): the
   computer's fully qualified DNS name, or on a terminal server the client's name. A host
   application's maker ships the same key with the installer and computes, for example in
   Python, with that name as `host`:
     hmac.new(key.encode(), host.upper().encode(), hashlib.sha256).hexdigest()
   Without a "ProxyTokenKey" setting no token is accepted. The token is compared in constant time.

   Every function takes UTF-16 text as LC_WCHAR and returns a status (<tarnell/status.h>);
   capacities count characters including the terminator. */
#ifndef TARNELL_KORVEX_SETTINGS_H
#define TARNELL_KORVEX_SETTINGS_H

#include "korvex_types.h"

/* Writes the library-wide "Server" (it replaces any value). Returns -126 for null, else 0 or
   0x8000 when the store cannot be written. */
LC_API int32_t LC_CALL LicenseClient_SetServerName(const LC_WCHAR* server);

/* The server the product's web-service calls use: the product's or the library-wide "Server",
   trimmed of blanks; a blank value under HKCU does not hide one under HKLM. `reserved1` and
   `reserved2` play no part and may be null. The buffer is emptied first.
   Returns 0; -50001 when no server is configured; -169 when the name with its terminator does not
   fit (the buffer stays empty); -126 for a null buffer, a capacity below 1 or a negative product
   id. */
LC_API int32_t LC_CALL LicenseClient_GetServerName(LC_WCHAR* buffer, int32_t capacity,
                                                   int32_t productId, const LC_WCHAR* reserved1,
                                                   const LC_WCHAR* reserved2);

/* Writes "UseSSL" (for the product when productId is positive). Returns 0 or 0x8000. */
LC_API int32_t LC_CALL LicenseClient_SetSSL(int32_t useSSL, int32_t productId);

/* Reads "UseSSL" into *useSSL: 0 when the value is missing. Returns -126 for null, else 0. */
LC_API int32_t LC_CALL LicenseClient_GetSSL(int32_t* useSSL, int32_t productId);

/* Writes each given setting, in this order, replacing existing values: "UseProxy" (*useProxy),
   "ProxyName", "ProxyNeedsAuth" (*needsAuth), "ProxyUserName", "ProxyPassword" (protected before
   it is written; an empty password is stored as an empty text). Null arguments are skipped, so
   a call with all of them null writes nothing and returns 0. The first failing write ends the
   call with 0x8000; values written before it stay. A password that cannot be protected (or is
   too long) is not written and gives 0x8000. */
LC_API int32_t LC_CALL LicenseClient_SetProxyInformation(
    const int32_t* useProxy, const LC_WCHAR* proxyName, const int32_t* needsAuth,
    const LC_WCHAR* userName, const LC_WCHAR* password, int32_t productId);

/* Reads the library-wide proxy settings. `accessToken` is required (see above); with a password
   buffer it must also be 10 to 100 characters long, else -126 before anything is read. A token
   that does not verify gives -126; no host name gives 0x8000. Then each given output is cleared
   (buffers with a capacity above 0 get an empty text, *needsAuth 0), and:
   - "UseProxy" missing or 0: returns 0 with the outputs empty;
   - the proxy name goes into its buffer, cut to capacity - 1 characters;
   - "ProxyNeedsAuth" goes into *needsAuth; when needsAuth is null, user name and password are not
     returned even if their buffers are given;
   - user name and clear password go into their buffers, each cut to its capacity - 1.
   A setting that cannot be read ends the call with the reader's status (a missing "ProxyName" or
   "ProxyUserName": -50003, or 0x8000 when the key itself is missing; a missing "ProxyNeedsAuth"
   or "ProxyPassword", or a password that cannot be decrypted: 0x8000); outputs filled before it
   keep their values. Returns 0 otherwise. */
LC_API int32_t LC_CALL LicenseClient_GetProxyInformation(
    LC_WCHAR* proxyName, int32_t proxyNameCapacity, int32_t* needsAuth, LC_WCHAR* userName,
    int32_t userNameCapacity, LC_WCHAR* password, int32_t passwordCapacity,
    const LC_WCHAR* accessToken);

#endif
