/* The usage log "license.log" and its shadow copy "licbkup.log". */
#ifndef TARNELL_KORVEX_USAGE_LOG_H
#define TARNELL_KORVEX_USAGE_LOG_H

#include "client_attributes.h"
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

/* The exit code of the last transmitter this process started with a non-zero wait: 0 delivered
   (or nothing to deliver), 1 usage-log files could not be read or cleaned up, 2 bad arguments,
   3 server unreachable, 4 server refused, 5 another transmitter is running (see the README's
   "send-logs"). Returns 0 with *exitCode set; -126 for a null pointer; 0x8000 when no
   transmitter was waited for yet. */
LC_API int32_t LC_CALL LicenseClient_GetTransmitterExitCode(int32_t* exitCode);

/* One recent product run, as LicenseClient_GetLastProductsRun reports it. Texts are terminated
   and cut to their capacity. */
typedef struct LicenseClientProductRun {
  int32_t productId;            /* the product id as a number */
  LC_WCHAR productIdText[12];   /* the product id as decimal text */
  LC_WCHAR productName[256];    /* the text value "ProductName" of the product's key
                                   "Software\Tarnell\Licensing\1.1\Applications\<id>", read from
                                   the per-feature subkey "<id>\<feature string>" when the run
                                   has a feature string and that subkey names it; empty when
                                   neither does */
  LC_WCHAR featureString[1024]; /* the run's feature string (upper case) */
  LC_WCHAR version[64];         /* the product version the run reported */
  LC_WCHAR reserved[64];        /* empty; kept for a later use */
  /* The run's client attributes: this machine's defaults, overwritten by what the run recorded.
     Read them with the LicenseClient_Get... functions of <tarnell/client_attributes.h>. The set
     belongs to the list: never free it on its own. */
  ClientAttributesStruct* clientAttributes;
} LicenseClientProductRun;

/* The list LicenseClient_GetLastProductsRun returns: `count` entries (at least 1) in `runs`. */
typedef struct LicenseClientProductRunList {
  int32_t count;
  LicenseClientProductRun* runs;
} LicenseClientProductRunList;

/* The product runs of the usage log that ended within the last `minutes` minutes (unsigned:
   0xFFFFFFFF reaches back about 8000 years): one entry per
   run, where records of one run whose periods touch (the next starts at most 2 minutes after the
   previous ends) count as one. Entries come ordered by product id, then by the first appearance
   of their feature string, server, site key and attributes in the log, then in log order. Only
   the last 2,560,000 bytes of the usage log are read.
   On success *runs receives a new list, or null when no run qualifies (also for an empty or
   missing log); the caller releases a list with LicenseClient_FreeProductRunList.
   Returns 0; -126 for a null `runs`; 0x8000 when the log holds a record that cannot be grouped
   (*runs is then not written). */
LC_API int32_t LC_CALL LicenseClient_GetLastProductsRun(uint32_t minutes,
                                                        LicenseClientProductRunList** runs);

/* Releases a list of LicenseClient_GetLastProductsRun with everything it holds and sets *runs to
   null. A null pointer, or a pointer to null, is ignored. */
LC_API void LC_CALL LicenseClient_FreeProductRunList(LicenseClientProductRunList** runs);

#endif
