/*
 * Reads and writes the connection settings through the shared setting helpers, and adds three
 * things of its own: a server lookup that retries a blank current-user value under the machine
 * root, sealing of the proxy password on write and unsealing on read, and a server-name report
 * that tells a failed store from a missing value. The number readers go through ReadNumber, so
 * their output is zeroed before each lookup. No value is kept between calls, so each reader goes
 * to the store again.
 */
#include "config/connection_settings.h"

#include <utility>

#include "base/status_codes.h"
#include "config/proxy_secrets.h"
#include "config/raw_text.h"
#include "config/reg_key.h"
#include "config/store_key.h"
#include "logging/log.h"
#include "util/key_value.h"

namespace korvex {

namespace {

// Zeroes the output before the lookup, so the caller sees 0 unless ReadSettingDword writes a
// value.
int32_t ReadNumber(const char16_t* name, uint32_t* value, int32_t product) {
  *value = 0;
  return ReadSettingDword(name, value, product);
}

// The root the password is sealed for. It follows the same UseLocalMachine choice that RegKey's
// default constructor makes.
platform::RegistryRoot WriteRoot() {
  return RegKey::UseLocalMachine() ? platform::RegistryRoot::LocalMachine
                                   : platform::RegistryRoot::CurrentUser;
}

}  // namespace

// Example: HKCU "Server" holds three blanks and HKLM "Server" holds "host". The setting lookup
// gives the blanks, which trim to empty, and GetStringOrHklm keeps them because they are not
// empty. They trim to empty again, the root is still CurrentUser, and the raw read under HKLM
// supplies "host".
int32_t ReadServer(std::u16string& server, int32_t product) {
  int32_t status = ReadSettingString(kServerValue, server, product);
  // A failed lookup is passed on as it is, with no fallback to the base key.
  if (status != kOk) return status;
  TrimBlanks(server);
  if (!server.empty()) return kOk;
  // The status returned from here on is the dual read's, even when the HKLM text below replaces
  // the value.
  DualReadRegKey key(kBaseKey);
  status = key.GetStringOrHklm(kServerValue, server);
  TrimBlanks(server);
  // GetStringOrHklm passes over an empty text under HKCU, but blanks there would hide a real
  // value under HKLM just the same.
  if (status == kOk && server.empty() && key.Root() == platform::RegistryRoot::CurrentUser) {
    log::Debug(u"Checking key %s for read after HKCU miss or blank", kBaseKey);
    std::u16string machine;
    // When this read fails, the server stays empty and the status stays kOk, so a caller must
    // check the text as well as the status.
    if (ReadRawText(platform::RegistryRoot::LocalMachine, kBaseKey, kServerValue, machine)) {
      server = machine;
      TrimBlanks(server);
    }
  }
  return status;
}

int32_t WriteServer(const char16_t* server, bool onlyIfUnset, int32_t product) {
  return WriteSettingString(kServerValue, server, onlyIfUnset, product);
}

int32_t ReadUseSSL(uint32_t* value, int32_t product) {
  return ReadNumber(kUseSslValue, value, product);
}

int32_t WriteUseSSL(uint32_t value, bool onlyIfUnset, int32_t product) {
  return WriteSettingDword(kUseSslValue, value, onlyIfUnset, product);
}

int32_t ReadUseProxy(uint32_t* value, int32_t product) {
  return ReadNumber(kUseProxyValue, value, product);
}

int32_t WriteUseProxy(uint32_t value, bool onlyIfUnset, int32_t product) {
  return WriteSettingDword(kUseProxyValue, value, onlyIfUnset, product);
}

int32_t ReadProxyName(std::u16string& name, int32_t product) {
  return ReadSettingString(kProxyNameValue, name, product);
}

int32_t WriteProxyName(const char16_t* name, bool onlyIfUnset, int32_t product) {
  return WriteSettingString(kProxyNameValue, name, onlyIfUnset, product);
}

int32_t ReadProxyNeedsAuth(uint32_t* value, int32_t product) {
  return ReadNumber(kProxyNeedsAuthValue, value, product);
}

int32_t WriteProxyNeedsAuth(uint32_t value, bool onlyIfUnset, int32_t product) {
  return WriteSettingDword(kProxyNeedsAuthValue, value, onlyIfUnset, product);
}

int32_t ReadProxyUserName(std::u16string& name, int32_t product) {
  return ReadSettingString(kProxyUserNameValue, name, product);
}

int32_t WriteProxyUserName(const char16_t* name, bool onlyIfUnset, int32_t product) {
  return WriteSettingString(kProxyUserNameValue, name, onlyIfUnset, product);
}

int32_t ReadProxyPassword(std::u16string& clear, int32_t product) {
  // Any earlier content of the output is overwritten first, so a failed read never leaves an old
  // password behind.
  WipeText(clear);
  std::u16string stored;
  if (ReadSettingString(kProxyPasswordValue, stored, product) != kOk) return kFailure;
  // Every failure, whether in the read or in the decryption, becomes kFailure.
  return UnprotectProxyPassword(stored, clear) == kOk ? kOk : kFailure;
}

int32_t WriteProxyPassword(const char16_t* clear, bool onlyIfUnset, int32_t product) {
  std::u16string stored;
  // A null password is sealed as an empty one, which ProtectProxyPassword stores as an empty text.
  // The root is WriteRoot's, so the form matches the store the writer uses.
  if (ProtectProxyPassword(clear ? clear : u"", WriteRoot(), stored) != kOk) return kFailure;
  return WriteSettingString(kProxyPasswordValue, stored.c_str(), onlyIfUnset, product);
}

int32_t ReadServerName(std::u16string& server, int32_t product) {
  // The watch spans the whole read. A store failure anywhere inside ReadServer discards whatever
  // text came back.
  const StoreFailureWatch watch;
  if (ReadServer(server, product) != kOk) server.clear();
  if (watch.Failed()) {
    server.clear();
    log::Error(u"GetServerName could not read the server name: the configuration store failed");
    return kFailure;
  }
  // A read that failed without a store failure leaves an empty name here. ReportServerName then
  // logs a Fatal line, and the status becomes LC_E_NO_VALUE.
  server = ReportServerName(std::move(server));
  return server.empty() ? static_cast<int32_t>(LC_E_NO_VALUE) : kOk;
}

std::u16string GetServerName(int32_t product) {
  std::u16string server;
  // The status is dropped, and every failure shows as an empty text.
  ReadServerName(server, product);
  return server;
}

std::u16string ReportServerName(std::u16string server) {
  if (server.empty()) {
    log::Fatal(u"GetServerName found no server name");
    return {};
  }
  log::Debug(u"GetServerName returning pID server '%s'", server);
  return server;
}

std::u16string ReadSiteKey(int32_t product) {
  std::u16string key;
  // A key of blanks only counts as missing, so it falls through to "1" just as a failed lookup
  // does.
  if (ReadSettingString(kSiteKeyValue, key, product) == kOk) {
    TrimBlanks(key);
    if (!key.empty()) return key;
  }
  return u"1";
}

}  // namespace korvex
