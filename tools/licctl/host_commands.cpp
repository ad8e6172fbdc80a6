// licctl host, attributes, log-dir: what the library knows about this machine and account, the
// client-attributes string a run would carry, and where the usage logs go.
#include <tarnell/korvex.h>

#include <cstdio>

#include "commands.h"

namespace licctl {

namespace {

using Tarnell::PlexonServer::Client::HostInfo;

constexpr uint32_t kCapacity = 512;

std::u16string Text(const LC_WCHAR* text) {
  if (!text) return u"(unavailable)";
  return *text ? std::u16string(reinterpret_cast<const char16_t*>(text)) : u"(unknown)";
}

void Line(const std::u16string& label, const std::u16string& value) {
  std::u16string padded = label + u":";
  padded.resize(22, u' ');
  Print(padded + value + u"\n");
}

std::u16string Number(uint32_t value, bool hex = false) {
  char text[16];
  std::snprintf(text, sizeof text, hex ? "0x%04X" : "%u", value);
  return std::u16string(text, text + std::char_traits<char>::length(text));
}

}  // namespace

int HostCommand(const Args& args) {
  const std::optional<std::u16string> localeText = Option(args, u"--locale");
  const std::optional<int32_t> localeId = localeText ? ParseInt(*localeText) : 0x0409;
  if (!localeId || args.size() != (localeText ? 2u : 0u)) return Usage();
  // Every buffer starts empty: an unknown locale leaves its buffer as it was.
  LC_WCHAR user[kCapacity] = {}, shortUser[kCapacity] = {}, host[kCapacity] = {},
           hostSid[kCapacity] = {}, userSid[kCapacity] = {}, account[kCapacity] = {},
           version[kCapacity] = {}, language[kCapacity] = {}, country[kCapacity] = {};
  Line(u"user", Text(HostInfo::GetUserNameW(user, kCapacity)));
  Line(u"short user", Text(HostInfo::GetShortUserName(shortUser, kCapacity)));
  Line(u"host", Text(HostInfo::GetHostName(host, kCapacity)));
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
  if (LicenseClient_InitClientAttributesStruct(&attributes) != LC_OK) {
    PrintError(u"licctl: the client attributes cannot be created\n");
    return 1;
  }
  int status = 0;
  for (std::size_t i = 0; i < args.size() && status == 0; ++i) {
    const std::u16string& option = args[i];
    const bool hasValue = i + 1 < args.size();
    const std::u16string value = hasValue ? args[i + 1] : u"";
    int32_t result = LC_OK;
    if (option == u"--locale" && hasValue) {
      const std::optional<int32_t> number = ParseInt(value);
      result = number ? LicenseClient_SetLocale(attributes, *number) : LC_E_BAD_ARGUMENT;
    } else if (option == u"--platform" && hasValue) {
      const std::optional<int32_t> number = ParseInt(value);
      result = number ? LicenseClient_SetPlatformType(attributes, *number) : LC_E_BAD_ARGUMENT;
    } else if (option == u"--platform-version" && hasValue) {
      result = LicenseClient_SetPlatformVersion(attributes, W(value));
    } else if (option == u"--os-version" && hasValue) {
      result = LicenseClient_SetOSVersion(attributes, W(value));
    } else if (option == u"--add" && hasValue) {
      // key=value or key=value,metadata
      const std::size_t equals = value.find(u'=');
      const std::u16string key = value.substr(0, equals);
      const std::u16string rest = equals == std::u16string::npos ? u"" : value.substr(equals + 1);
      const std::size_t comma = rest.find(u',');
      const std::u16string data = rest.substr(0, comma);
      const std::u16string meta = comma == std::u16string::npos ? u"" : rest.substr(comma + 1);
      result = LicenseClient_AddClientAttribute2(attributes, W(key), W(data), W(meta));
    } else {
      status = Usage();
      break;
    }
    if (result != LC_OK) {
      PrintError(u"licctl: " + option + u" " + value + u" refused (" + StatusText(result) + u")\n");
      status = 1;
    }
    ++i;
  }
  if (status == 0) {
    LC_WCHAR text[1024];
    const int32_t result = LicenseClient_GetClientAttributesString(attributes, text, 1024);
    if (result == LC_OK) {
      Print(Text(text) + u"\n");
    } else {
      PrintError(u"licctl: the attributes do not fit (" + StatusText(result) + u")\n");
      status = 1;
    }
  }
  LicenseClient_FreeClientAttributesStruct(&attributes);
  return status;
}

int LogDirectoryCommand(const Args& args) {
  if (!args.empty()) return Usage();
  LC_WCHAR directory[1024];
  const int32_t status = LicenseClient_GetLicenseLogFilePath(directory, 1024);
  if (status != LC_OK) {
    PrintError(u"licctl: no usage-log directory (" + StatusText(status) + u")\n");
    return 1;
  }
  Print(Text(directory) + u"\n");
  return 0;
}

}  // namespace licctl
