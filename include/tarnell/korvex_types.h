/* Basic types and calling conventions of the Korvex metering client's exported interface. */
#ifndef TARNELL_KORVEX_TYPES_H
#define TARNELL_KORVEX_TYPES_H

#include <stdint.h>

#if defined(_WIN32)
/* On Windows the library speaks the platform's UTF-16 wchar_t and the WINAPI convention. */
typedef wchar_t LC_WCHAR;
#define LC_CALL __stdcall
#if defined(KORVEX_BUILD)
#define LC_EXPORT __declspec(dllexport)
#else
#define LC_EXPORT __declspec(dllimport)
#endif
#else
/* Elsewhere wchar_t is 32 bits wide, so the UTF-16 text type is char16_t. */
#if defined(__cplusplus)
typedef char16_t LC_WCHAR;
#else
#include <uchar.h>
typedef char16_t LC_WCHAR;
#endif
#define LC_CALL
#define LC_EXPORT __attribute__((visibility("default")))
#endif

#if defined(__cplusplus)
#define LC_EXTERN_C extern "C"
#else
#define LC_EXTERN_C
#endif

/* Every flat export: C linkage, undecorated name. */
#define LC_API LC_EXTERN_C LC_EXPORT

#endif
