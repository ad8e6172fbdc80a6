/* The languages the library's messages come in. A language number here is a Windows language
   or locale identifier, compared whole: 4, 5, 7, 10, 11, 12, 16, 17, 18, 21, 25, 29 and 31748
   (0x7C04) are supported; 9 stands for every other number. A full locale identifier such as
   0x0407 (German, Germany) is therefore answered with 9, not with its primary language 7. */
#ifndef TARNELL_KORVEX_LANGUAGES_H
#define TARNELL_KORVEX_LANGUAGES_H

#include "korvex_types.h"

/* The language itself when it is supported, else 9. */
LC_API uint32_t LC_CALL LicenseClient_GetMsgLanguage(uint32_t language);

/* LicenseClient_GetMsgLanguage of the calling thread's locale identifier: GetThreadLocale on
   Windows; on Linux the first set one of LC_ALL, LC_MESSAGES and LANG, mapped to the Windows
   identifier of that locale (0x0409 when none is set or the locale is not known). */
LC_API uint32_t LC_CALL LicenseClient_GetThreadMsgLanguage(void);

#endif
