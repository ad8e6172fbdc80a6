// licctl url, server-setting: the two lookups the configured server answers.
#include <tarnell/korvex.h>

#include "commands.h"

namespace licctl {

namespace {

// Capacity, in LC_WCHAR units, of each answer buffer; the same number is passed to the library
// with the buffer.
constexpr int32_t kValueCapacity = 2048;

std::u16string Text(const LC_WCHAR* text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text));
}

// Prints the status for every call but the value only on LC_OK, and turns the status into exit
// code 0 or 1.
int Report(int32_t status, const LC_WCHAR* value) {
  Print(u"result: " + StatusText(status) + u"\n");
  if (status != LC_OK) return 1;
  Print(u"value:  " + Text(value) + u"\n");
  return 0;
}

}  // namespace

int UrlCommand(const Args& args) {
  const std::optional<std::u16string> key = Option(args, u"--key");
  const std::optional<std::u16string> productText = Option(args, u"--product");
  const std::optional<int32_t> product = productText ? ParseInt(*productText) : 0;
  // The exact count rejects any other option: --key alone makes 2 arguments, with --product 4; a
  // --product that is not a number leaves product empty.
  if (!key || !product || args.size() != 2u + (productText ? 2u : 0u)) return Usage();
  LC_WCHAR url[kValueCapacity] = {};
  return Report(LicenseClient_GetROSTAUrl(url, kValueCapacity, *product, W(*key)), url);
}

int ServerSettingCommand(const Args& args) {
  const std::optional<std::u16string> idText = Option(args, u"--id");
  const std::optional<int32_t> id = idText ? ParseInt(*idText) : std::nullopt;
  // --id is the only option allowed, so there must be exactly 2 arguments.
  if (!id || args.size() != 2) return Usage();
  LC_WCHAR value[kValueCapacity] = {};
  return Report(LicenseClient_GetServerConfiguration(*id, value, kValueCapacity), value);
}

}  // namespace licctl
