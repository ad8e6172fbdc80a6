/* Status codes of the Korvex metering client. Every export returns a signed 32-bit status. */
#ifndef TARNELL_KORVEX_STATUS_H
#define TARNELL_KORVEX_STATUS_H

enum LC_STATUS {
  LC_OK = 0,
  /* Generic failure of an internal operation. */
  LC_E_FAILURE = 0x8000,
  /* A refused argument: null handle, null or zero-capacity buffer, bad key, bad version text,
     invalid product id. */
  LC_E_BAD_ARGUMENT = -126,
  /* A caller's return buffer is too small. */
  LC_E_BUFFER_TOO_SMALL = -169,
  /* A registry value or key was not found. */
  LC_E_NOT_FOUND = -50003,
  /* There is no value to return. */
  LC_E_NO_VALUE = -50001,
  /* A start entry point accepted the product run / refused it. */
  LC_RUN_ACCEPTED = 101,
  LC_RUN_REFUSED = -1,
  /* Web-service calls; WinINet errors 12001 to 12999 are passed up unchanged. */
  LC_E_NO_SERVER_NAME = -14001,
  LC_E_SOAP_FAULT = -14002,
  LC_E_TRANSPORT = -14004,
  LC_E_BODY_NOT_WRITTEN = -14005,
  /* File opening: not found, access denied, any other error. */
  LC_FILE_NOT_FOUND = 5,
  LC_FILE_ACCESS_DENIED = 4,
  LC_FILE_OTHER_ERROR = 1
};

#endif
