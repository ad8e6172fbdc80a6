// licctl host, attributes, log-dir: what the library knows about this machine and account, the
// client-attributes string a run would carry, and where the usage logs go.
#include <tarnell/korvex.h>

#include <cstdio>

#include "attribute_options.h"
#include "commands.h"

namespace licctl {

namespace {

using Tarnell::PlexonServer::Client::HostInfo;

// The capacity, in `LC_WCHAR` units, that is passed with every buffer below.
constexpr uint32_t kCapacity = 512;

std::u16string Text(const LC_WCHAR* text) {
  // A null return becomes "(unavailable)", while an empty string becomes "(unknown)", so the two
  // outcomes stay distinct.
  if (!text) return u"(unavailable)";
  return *text ? std::u16string(reinterpret_cast<const char16_t*>(text)) : u"(unknown)";
}

void Line(const std::u16string& label, const std::u16string& value) {
  std::u16string padded = label + u":";
  // Pads "label:" to 22 columns so the values line up; `resize` would cut a longer label.
  padded.resize(22, u' ');
  Print(padded + value + u"\n");
}

std::u16string Number(uint32_t value, bool hex = false) {
  char text[16];
  // Hex is zero-padded to four digits, for example 0x0409 prints as "0x0409".
  std::snprintf(text, sizeof text, hex ? "0x%04X" : "%u", value);
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

}  // namespace

int HostCommand(const Args& args) {
  const std::optional<std::u16string> localeText = Option(args, u"--locale");
  // Without `--locale`, the locale is 0x0409. Text that does not parse leaves nothing, which the
  // next line turns into the usage message.
  const std::optional<int32_t> localeId = localeText ? ParseInt(*localeText) : 0x0409;
  // The only accepted forms are no arguments or exactly `--locale` and its value.
  if (!localeId || args.size() != (localeText ? 2u : 0u)) return Usage();
  // Every buffer starts empty: an unknown locale leaves its buffer as it was.
  LC_WCHAR user[kCapacity] = {}, shortUser[kCapacity] = {}, host[kCapacity] = {},
           hostSid[kCapacity] = {}, userSid[kCapacity] = {}, account[kCapacity] = {},
           version[kCapacity] = {}, language[kCapacity] = {}, country[kCapacity] = {};
  Line(u"user", Text(HostInfo::GetUserNameW(user, kCapacity)));
  Line(u"short user", Text(HostInfo::GetShortUserName(shortUser, kCapacity)));
  Line(u"host", Text(HostInfo::GetHostName(host, kCapacity)));
  // Takes the host name filled in on the line above, so these two calls must stay in this order;
  // the user SID likewise reads `user`.
  Line(u"host SID", Text(HostInfo::GetHostSID(host, hostSid, kCapacity)));
  Line(u"user SID", Text(HostInfo::GetUserSID(user, userSid, kCapacity)));
  Line(u"account identifier", Text(HostInfo::GetUserSIDString(account, kCapacity)));
  Line(u"OS version", Text(HostInfo::GetOSVersion(version, kCapacity)));
  Line(u"architecture", HostInfo::GetHostArchitecture() == HostInfo::ARCHITECTURE_64BIT
                            ? u"64-bit (1)"
                            : u"32-bit (0)");
  Line(u"terminal server", HostInfo::IsRunningWindowsTerminalServer() ? u"yes" : u"no");
  const auto locale = static_cast<uint32_t>(*localeId);
  Line(u"language (" + Number(locale, true) + u")",
       Text(HostInfo::GetHostLanguage(locale, language, kCapacity)));
  Line(u"country (" + Number(locale, true) + u")",
       Text(HostInfo::GetHostCountry(locale, country, kCapacity)));
  Line(u"message language", Number(LicenseClient_GetThreadMsgLanguage()));
  return 0;
}

int AttributesCommand(const Args& args) {
  ClientAttributesStruct* attributes = nullptr;
  // Usage and failure codes pass straight through; on failure `BuildAttributes` leaves
  // `attributes` null, so there is nothing to free.
  const int built = BuildAttributes(args, &attributes);
  if (built != 0) return built;
  int status = 0;
  LC_WCHAR text[1024];
  // Any non-OK result is reported as the string not fitting the 1024 characters.
  const int32_t result = LicenseClient_GetClientAttributesString(attributes, text, 1024);
  if (result == LC_OK) {
    Print(Text(text) + u"\n");
  } else {
    PrintError(u"licctl: the attributes do not fit (" + StatusText(result) + u")\n");
    status = 1;
  }
  // Freed on both the success and the failure path.
  LicenseClient_FreeClientAttributesStruct(&attributes);
  return status;
}

int LogDirectoryCommand(const Args& args) {
  if (!args.empty()) return Usage();
  LC_WCHAR directory[1024];
  // Any result other than `LC_OK` leaves `directory` unprinted and the command fails with 1.
  const int32_t status = LicenseClient_GetLicenseLogFilePath(directory, 1024);
  if (status != LC_OK) {
    PrintError(u"licctl: no usage-log directory (" + StatusText(status) + u")\n");
    return 1;
  }
  Print(Text(directory) + u"\n");
  return 0;
}

}  // namespace licctl
