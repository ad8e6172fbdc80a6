/* Client attributes: how a host describes the environment of a product run.

   A host builds a set of client attributes on an opaque handle and passes the handle to a start
   entry point; the library renders the set into one line of text, the client-attributes string,
   which travels with the usage record into the usage log and to the server:

     osver=6.1.1.256.1.0;arch=1;locale=1033;plat=3,2.0.1.5;dbv=11.2,oracle;ven=Example

   The set holds, in the order the string shows them:
     osver    the operating-system version, four or six numbers; initially this computer's (as
              HostInfo::GetOSVersion reports it), or "0.0.0.0.0.0" when that is unknown
     arch     an ARCHITECTURE value (0 32-bit, 1 64-bit) as set by the host; initially 0
     locale   a locale identifier chosen by the host; 0 (the initial value) means none and is
              not rendered
     plat     a platform type chosen by the host (0, the initial value, means none and is not
              rendered), followed by "," and the four-number platform version when one is set
     free attributes, each "key=value" or "key=value,metadata", in ordinal key order (UTF-16
              code units compared as numbers, case-sensitive: "Zeta" comes before "alpha")

   Free attributes
   ---------------
   A key has 1 to 20 characters, a value 1 to 64 and optional metadata 1 to 64; the library keeps
   "value" or "value,metadata" under the key. A key can be added once: adding it again keeps the
   first value and still succeeds. Reading an attribute splits the kept text at its commas: the
   first field is the value, the second (if any) the metadata, so a value that itself holds a
   comma reads back split. Attributes cannot be removed one by one; free the whole set.

   Handles and ownership
   ---------------------
   ClientAttributesStruct is opaque: only LicenseClient_InitClientAttributesStruct creates one,
   and only LicenseClient_FreeClientAttributesStruct releases it (never free() or delete it).
   The host owns the handle. The library reads a set only during the call that receives it, so
   the host may change or free it after a start entry point returns. A set belongs to one thread
   at a time: the functions take no lock.

   Text and status
   ---------------
   Text is UTF-16 as LC_WCHAR, zero-terminated. Capacities count characters including the
   terminator; text that does not fit a buffer is cut to capacity - 1 characters and terminated.
   Results are statuses (<tarnell/status.h>): 0 success, -126 a refused argument (the set is left
   unchanged and the reason goes to the diagnostic log), 0x8000 a failure inside the library. */
#ifndef TARNELL_KORVEX_CLIENT_ATTRIBUTES_H
#define TARNELL_KORVEX_CLIENT_ATTRIBUTES_H

#include "korvex_types.h"

typedef struct ClientAttributesStruct ClientAttributesStruct;

/* The five well-known attribute keys, passed as signed 32-bit values. */
#if defined(__cplusplus)
enum CLIENTATTRKEY : int32_t {
#else
typedef enum CLIENTATTRKEY {
#endif
  CLIENTATTRKEY_EXTPLT = 0, /* "extplt" */
  CLIENTATTRKEY_DPID = 1,   /* "dpid" */
  CLIENTATTRKEY_VEN = 2,    /* "ven" */
  CLIENTATTRKEY_DBV = 3,    /* "dbv" */
  CLIENTATTRKEY_RGN = 4     /* "rgn" */
#if defined(__cplusplus)
};
#else
} CLIENTATTRKEY;
#endif

/* Creates a set with the initial values and stores its handle in *attributes. The caller owns
   the new set and releases it with LicenseClient_FreeClientAttributesStruct.
   Returns 0; -126 for a null pointer; 0x8000 when no memory is left (*attributes unchanged). */
LC_API int32_t LC_CALL
LicenseClient_InitClientAttributesStruct(ClientAttributesStruct** attributes);

/* Releases the set with everything it holds and sets *attributes to null. A null pointer, or a
   pointer to a null handle, is ignored. */
LC_API void LC_CALL LicenseClient_FreeClientAttributesStruct(ClientAttributesStruct** attributes);

/* Adds a free attribute under a well-known key (see CLIENTATTRKEY) or under the host's own key.
   `metadata` is optional (null or empty: none). Returns 0, also when the key is already present
   (the first value stays); -126 for a key value outside CLIENTATTRKEY, a null handle, a null or
   empty key or value, or a key, value or metadata longer than its limit (20, 64, 64). */
LC_API int32_t LC_CALL LicenseClient_AddClientAttribute(ClientAttributesStruct* attributes,
                                                        CLIENTATTRKEY key, const LC_WCHAR* value,
                                                        const LC_WCHAR* metadata);
LC_API int32_t LC_CALL LicenseClient_AddClientAttribute2(ClientAttributesStruct* attributes,
                                                         const LC_WCHAR* key, const LC_WCHAR* value,
                                                         const LC_WCHAR* metadata);

/* Reads an attribute: both buffers are emptied, then the value goes into `value` and the
   metadata (if any) into `metadata`, each cut to its capacity. A key that is not present leaves
   both empty and still returns 0. Returns -126 (buffers untouched) for a key value outside
   CLIENTATTRKEY, a null handle, a null, empty or over-long key, or a value or metadata buffer
   that is null or has a capacity below 1. Room for 64 characters and the terminator (65) holds
   any value or metadata. */
LC_API int32_t LC_CALL LicenseClient_GetClientAttribute(const ClientAttributesStruct* attributes,
                                                        CLIENTATTRKEY key, LC_WCHAR* value,
                                                        int32_t valueCapacity, LC_WCHAR* metadata,
                                                        int32_t metadataCapacity);
LC_API int32_t LC_CALL LicenseClient_GetClientAttribute2(const ClientAttributesStruct* attributes,
                                                         const LC_WCHAR* key, LC_WCHAR* value,
                                                         int32_t valueCapacity, LC_WCHAR* metadata,
                                                         int32_t metadataCapacity);

/* All keys of the free attributes in ordinal order, joined by ",", cut to the capacity. A set
   without free attributes returns 0 and leaves the buffer as it was. Returns -126 for a null
   handle or a buffer that is null or has a capacity below 1. */
LC_API int32_t LC_CALL LicenseClient_GetClientAttributeKeys(
    const ClientAttributesStruct* attributes, LC_WCHAR* keyList, int32_t capacity);

/* The numbers are kept and returned as given, without a range check. Setters return 0 or -126
   for a null handle; getters -126 for a null handle or a null out pointer. */
LC_API int32_t LC_CALL LicenseClient_SetLocale(ClientAttributesStruct* attributes, int32_t locale);
LC_API int32_t LC_CALL LicenseClient_GetProductLocale(const ClientAttributesStruct* attributes,
                                                      int32_t* locale);
LC_API int32_t LC_CALL LicenseClient_SetArchitecture(ClientAttributesStruct* attributes,
                                                     int32_t architecture);
LC_API int32_t LC_CALL LicenseClient_GetProductArchitecture(
    const ClientAttributesStruct* attributes, int32_t* architecture);
LC_API int32_t LC_CALL LicenseClient_SetPlatformType(ClientAttributesStruct* attributes,
                                                     int32_t platformType);
LC_API int32_t LC_CALL LicenseClient_GetProductPlatformType(
    const ClientAttributesStruct* attributes, int32_t* platformType);

/* Sets the OS version: four or six unsigned decimal numbers joined by single dots and nothing
   else ("6.1.7601.0" and "6.1.7601.0.1.0" are accepted; "6.1", "6.1.7601.0.1", "6.1.7601.0 ",
   "+6.1.7601.0" and "" are not). Returns 0, or -126 for a null handle or a refused text (the
   OS version stays as it was). */
LC_API int32_t LC_CALL LicenseClient_SetOSVersion(ClientAttributesStruct* attributes,
                                                  const LC_WCHAR* version);

/* Sets the platform version: exactly four unsigned decimal numbers joined by single dots, not
   all of them 0 ("2.0.1.5" is accepted, "0.0.0.0" is not). Returns 0, or -126 for a null handle
   or a refused text (the platform version stays as it was). */
LC_API int32_t LC_CALL LicenseClient_SetPlatformVersion(ClientAttributesStruct* attributes,
                                                        const LC_WCHAR* version);

/* Copy the OS version / the platform version (empty until one is set) into the buffer, cut to
   the capacity. Return 0, or -126 for a null handle or a buffer that is null or has a capacity
   below 1. */
LC_API int32_t LC_CALL LicenseClient_GetProductOSVersion(const ClientAttributesStruct* attributes,
                                                         LC_WCHAR* buffer, int32_t capacity);
LC_API int32_t LC_CALL LicenseClient_GetProductPlatformVersion(
    const ClientAttributesStruct* attributes, LC_WCHAR* buffer, int32_t capacity);

/* The attributes as the library records them in a usage record ("osver=...;arch=...;..."), so
   that a host can see what a run will carry. A null set gives this machine's defaults. The
   buffer needs at least 256 characters. Returns 0; -126 for a null buffer or a capacity below
   256; 0x8000 when the text does not fit (the buffer then holds the pieces that did). */
LC_API int32_t LC_CALL LicenseClient_GetClientAttributesString(
    const ClientAttributesStruct* attributes, LC_WCHAR* buffer, int32_t capacity);

#endif
