// The exported message languages.
#include <tarnell/languages.h>

#include "platform/host_facts.h"
#include "util/export_guard.h"

namespace {

constexpr uint32_t kSupportedLanguages[] = {4, 5, 7, 10, 11, 12, 16, 17, 18, 21, 25, 29, 31748};
constexpr uint32_t kDefaultLanguage = 9;

}  // namespace

LC_API uint32_t LC_CALL LicenseClient_GetMsgLanguage(uint32_t language) {
  return korvex::Guarded(u"LicenseClient_GetMsgLanguage", kDefaultLanguage, [&] {
    for (const uint32_t supported : kSupportedLanguages) {
      if (language == supported) return language;
    }
    return kDefaultLanguage;
  });
}

LC_API uint32_t LC_CALL LicenseClient_GetThreadMsgLanguage(void) {
  // Reading the locale can allocate (Linux maps its name); without it, the default language.
  return korvex::Guarded(u"LicenseClient_GetThreadMsgLanguage", kDefaultLanguage, [] {
    return LicenseClient_GetMsgLanguage(korvex::platform::ThreadLocaleId());
  });
}
