/*
 * Turns licctl's option/value pairs into a client-attributes set through the library's exports.
 * `BuildAttributes` first checks that the options come in pairs with known names, then creates the
 * set, then applies each pair in order through `Apply`. On the first refused value it frees the
 * set. `Apply` dispatches on the option name and treats any other name as `--add`.
 */
#include "attribute_options.h"

#include <tarnell/status.h>

#include "commands.h"

namespace licctl {

namespace {

int32_t Apply(ClientAttributesStruct* attributes, const std::u16string& option,
              const std::u16string& value) {
  if (option == u"--locale") {
    // A value that is not a whole number is refused here without calling the library; hexadecimal
    // such as "0x0407" is accepted.
    const std::optional<int32_t> number = ParseInt(value);
    return number ? LicenseClient_SetLocale(attributes, *number) : LC_E_BAD_ARGUMENT;
  }
  if (option == u"--platform") {
    const std::optional<int32_t> number = ParseInt(value);
    return number ? LicenseClient_SetPlatformType(attributes, *number) : LC_E_BAD_ARGUMENT;
  }
  if (option == u"--platform-version")
    return LicenseClient_SetPlatformVersion(attributes, W(value));
  if (option == u"--os-version") return LicenseClient_SetOSVersion(attributes, W(value));
  // --add key=value or key=value,metadata
  const std::size_t equals = value.find(u'=');
  // Splits at the first '=' and then the first ',': "k=a,b,c" gives key "k", data "a", metadata
  // "b,c", and a bare "k" gives empty data and metadata.
  const std::u16string key = value.substr(0, equals);
  const std::u16string rest = equals == std::u16string::npos ? u"" : value.substr(equals + 1);
  const std::size_t comma = rest.find(u',');
  const std::u16string data = rest.substr(0, comma);
  const std::u16string meta = comma == std::u16string::npos ? u"" : rest.substr(comma + 1);
  return LicenseClient_AddClientAttribute2(attributes, W(key), W(data), W(meta));
}

}  // namespace

bool IsAttributeOption(const std::u16string& option) {
  return option == u"--add" || option == u"--locale" || option == u"--platform" ||
         option == u"--platform-version" || option == u"--os-version";
}

int BuildAttributes(const Args& options, ClientAttributesStruct** attributes) {
  *attributes = nullptr;
  // Checked before anything is created, so that a usage error leaves nothing behind.
  if (options.size() % 2 != 0) return Usage();
  for (std::size_t i = 0; i < options.size(); i += 2) {
    // Only the even positions are option names; the values after them are not checked here.
    if (!IsAttributeOption(options[i])) return Usage();
  }
  // The pointer is reset after a failed init so that callers see null whatever the init wrote.
  if (LicenseClient_InitClientAttributesStruct(attributes) != LC_OK) {
    PrintError(u"licctl: the client attributes cannot be created\n");
    *attributes = nullptr;
    return 1;
  }
  for (std::size_t i = 0; i < options.size(); i += 2) {
    const int32_t result = Apply(*attributes, options[i], options[i + 1]);
    if (result != LC_OK) {
      PrintError(u"licctl: " + options[i] + u" " + options[i + 1] + u" refused (" +
                 StatusText(result) + u")\n");
      LicenseClient_FreeClientAttributesStruct(attributes);
      return 1;
    }
  }
  return 0;
}

}  // namespace licctl
