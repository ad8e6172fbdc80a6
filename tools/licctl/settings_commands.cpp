// licctl settings, set-server, set-ssl, set-proxy: the connection settings through the exports.
#include <tarnell/korvex.h>

#include <cstdlib>

#include "base/text.h"
#include "commands.h"
#include "proxy_token.h"

namespace licctl {

namespace {

// The same number is passed to each export as the capacity, in UTF-16 units, of the buffer it
// fills.
constexpr int32_t kTextCapacity = 2048;

// The label and its colon are padded or cut to 13 units, so the values line up: "proxy name:" is
// 11 units and gets two spaces.
void Line(const std::u16string& label, const std::u16string& value) {
  std::u16string padded = label + u":";
  padded.resize(13, u' ');
  Print(padded + value + u"\n");
}

// --product N, 0 when absent; nothing when it is not a number.
std::optional<int32_t> Product(const Args& args) {
  const std::optional<std::u16string> text = Option(args, u"--product");
  // A value that does not parse comes back empty, and the callers then answer with Usage.
  return text ? ParseInt(*text) : std::optional<int32_t>(0);
}

// --token, else the token computed from --token-key or LICCTL_TOKEN_KEY.
std::optional<std::u16string> AccessToken(const Args& args) {
  // --token wins over --token-key, and --token-key wins over the environment variable; an empty
  // variable counts as unset.
  if (std::optional<std::u16string> token = Option(args, u"--token")) return token;
  std::optional<std::u16string> key = Option(args, u"--token-key");
  if (!key) {
    const char* fromEnvironment = std::getenv("LICCTL_TOKEN_KEY");
    if (fromEnvironment && *fromEnvironment) key = korvex::Utf8ToUtf16(fromEnvironment);
  }
  // Without any key there is no token, and the proxy is not shown.
  return key ? ProxyAccessToken(*key) : std::nullopt;
}

// Not-found and failure both read as "(not set)"; any other status shows its text.
std::u16string NotSet(int32_t status) {
  return status == LC_E_NOT_FOUND || status == LC_E_FAILURE
             ? u"(not set)"
             : u"(error " + StatusText(status) + u")";
}

// Reads the proxy settings in three calls, each asking for one text field with null and 0 for the
// others. The name comes first because its status decides whether the rest is shown.
void ShowProxy(const std::u16string& token) {
  std::u16string name(kTextCapacity, u'\0');
  int32_t needsAuth = 0;
  LC_WCHAR* nameOut = reinterpret_cast<LC_WCHAR*>(name.data());
  int32_t status = LicenseClient_GetProxyInformation(nameOut, kTextCapacity, &needsAuth, nullptr, 0,
                                                     nullptr, 0, W(token));
  // A bad-argument status is taken to mean the token was refused, so nothing about the proxy is
  // printed.
  if (status == LC_E_BAD_ARGUMENT) {
    Line(u"proxy", u"(not shown: the access token was refused)");
    return;
  }
  // Cuts the string at its first zero, so that the empty test and the printed value see only the
  // text the export wrote.
  name.resize(korvex::WideLength(name.c_str()));
  // Only an OK status with an empty name counts as off; any other outcome prints "on" and goes on.
  if (status == LC_OK && name.empty()) {
    Line(u"proxy", u"off");
    return;
  }
  Line(u"proxy", u"on");
  if (status == LC_E_NOT_FOUND) {
    Line(u"proxy name", u"(not set)");
    return;
  }
  Line(u"proxy name", name);
  // needsAuth is shown only after an OK call; otherwise the status is shown in its place.
  if (status != LC_OK) {
    Line(u"needs auth", NotSet(status));
    return;
  }
  Line(u"needs auth", needsAuth ? u"yes" : u"no");

  std::u16string user(kTextCapacity, u'\0');
  status = LicenseClient_GetProxyInformation(nullptr, 0, &needsAuth,
                                             reinterpret_cast<LC_WCHAR*>(user.data()),
                                             kTextCapacity, nullptr, 0, W(token));
  // Building from c_str stops at the first zero, so the unused part of the buffer is dropped.
  Line(u"user name", status == LC_OK ? std::u16string(user.c_str()) : NotSet(status));

  // The password is read only to tell whether there is one; it is wiped at once.
  std::u16string password(kTextCapacity, u'\0');
  status = LicenseClient_GetProxyInformation(nullptr, 0, &needsAuth, nullptr, 0,
                                             reinterpret_cast<LC_WCHAR*>(password.data()),
                                             kTextCapacity, W(token));
  // A password counts as set only on an OK call whose first unit is not zero.
  const bool set = status == LC_OK && password[0] != u'\0';
  // The writes go through volatile so the compiler cannot drop them as dead stores.
  for (char16_t& unit : password)
    *static_cast<volatile char16_t*>(&unit) = u'\0';
  Line(u"password", set                      ? u"set"
                    : status == LC_OK        ? u"not set"
                    : status == LC_E_FAILURE ? u"not set, or not readable by this account"
                                             : u"(error " + StatusText(status) + u")");
}

// Maps an export status to the exit code: 0 on OK, otherwise 1 after printing the status.
int Result(int32_t status) {
  if (status == LC_OK) return 0;
  PrintError(u"licctl: failed with status " + StatusText(status) + u"\n");
  return 1;
}

// Accepts only the numbers 0 and 1; anything else, or a non-number, gives nothing.
std::optional<int32_t> Switch(const std::u16string& text) {
  const std::optional<int32_t> value = ParseInt(text);
  return value && (*value == 0 || *value == 1) ? value : std::nullopt;
}

}  // namespace

int SettingsCommand(const Args& args) {
  const std::optional<int32_t> product = Product(args);
  if (!product) return Usage();

  std::u16string server(kTextCapacity, u'\0');
  const int32_t status = LicenseClient_GetServerName(reinterpret_cast<LC_WCHAR*>(server.data()),
                                                     kTextCapacity, *product, nullptr, nullptr);
  // LC_E_NO_VALUE means no server is configured, which is shown as "(none)".
  Line(u"server", status == LC_OK           ? std::u16string(server.c_str())
                  : status == LC_E_NO_VALUE ? u"(none)"
                                            : u"(error " + StatusText(status) + u")");
  int32_t ssl = 0;
  // The status is not checked; ssl starts at 0, so a call that leaves it untouched prints "off".
  LicenseClient_GetSSL(&ssl, *product);
  Line(u"ssl", ssl ? u"on" : u"off");

  const std::optional<std::u16string> token = AccessToken(args);
  // A missing token still ends the command with 0, after the server and ssl lines.
  if (!token) {
    Line(u"proxy", u"(not shown: give --token-key <key> or --token <token>)");
    return 0;
  }
  ShowProxy(*token);
  return 0;
}

int SetServerCommand(const Args& args) {
  // Exactly one argument, the server name, is taken; no --product can be given here.
  if (args.size() != 1) return Usage();
  return Result(LicenseClient_SetServerName(W(args[0])));
}

int SetSslCommand(const Args& args) {
  // The first argument must be the 0 or 1 switch, and --product may follow it.
  if (args.empty()) return Usage();
  const std::optional<int32_t> value = Switch(args[0]);
  const std::optional<int32_t> product = Product(args);
  if (!value || !product) return Usage();
  return Result(LicenseClient_SetSSL(*value, *product));
}

int SetProxyCommand(const Args& args) {
  const std::optional<int32_t> product = Product(args);
  if (!product) return Usage();
  std::optional<int32_t> use;
  std::optional<int32_t> needsAuth;
  // Each switch given must be 0 or 1; a bad value stops the command before anything is set.
  if (const auto text = Option(args, u"--use")) {
    if (!(use = Switch(*text))) return Usage();
  }
  if (const auto text = Option(args, u"--needs-auth")) {
    if (!(needsAuth = Switch(*text))) return Usage();
  }
  const std::optional<std::u16string> name = Option(args, u"--name");
  const std::optional<std::u16string> user = Option(args, u"--user");
  std::optional<std::u16string> password = Option(args, u"--password");
  // At least one setting is needed, or there would be nothing to send.
  if (!use && !needsAuth && !name && !user && !password) return Usage();
  // "-" reads the password from standard input instead of the command line.
  if (password && *password == u"-") {
    password = ReadLine();
    if (!password) {
      PrintError(u"licctl: no password on standard input\n");
      return 1;
    }
  }
  // An option that was not given is passed as a null pointer.
  const int32_t status = LicenseClient_SetProxyInformation(
      use ? &*use : nullptr, name ? W(*name) : nullptr, needsAuth ? &*needsAuth : nullptr,
      user ? W(*user) : nullptr, password ? W(*password) : nullptr, *product);
  // The password copy is wiped after the call whatever its status.
  if (password) {
    for (char16_t& unit : *password)
      *static_cast<volatile char16_t*>(&unit) = u'\0';
  }
  return Result(status);
}

}  // namespace licctl
