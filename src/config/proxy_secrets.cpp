/*
 * Seals the proxy password with the platform's protection under a fixed purpose, keeps it as a
 * versioned Base64 text, and opens it again later. It also derives and checks the HMAC access
 * token of a host from a key read straight from the store. UTF-8 copies of secrets are overwritten
 * by WipedBytes on every return path, and UTF-16 copies by WipeText. ReadTokenKey searches the
 * key's locations in the same order as the setting lookups, but through ReadRawText, so the key
 * never reaches the trace log.
 */
#include "config/proxy_secrets.h"

#include <vector>

#include "base/status_codes.h"
#include "base/text.h"
#include "config/raw_text.h"
#include "config/reg_key.h"
#include "logging/log.h"
#include "platform/protect.h"
#include "util/encodings.h"

namespace korvex {

namespace {

// The stored form's version prefix; a later form gets a new one.
constexpr std::u16string_view kStoredPrefix = u"1:";

// Binds a sealed password to its use: not a secret, but a sealed form opens only under it.
constexpr std::string_view kPasswordPurpose = "Tarnell.Korvex proxy password";

// Overwrites the bytes of the referenced string when the scope ends, on every return path. It
// holds only a reference, so the string must outlive it, and copying is disabled so the wipe runs
// once.
class WipedBytes {
 public:
  explicit WipedBytes(std::string& text) : text_(text) {}
  ~WipedBytes() { platform::WipeBytes(text_.data(), text_.size()); }
  WipedBytes(const WipedBytes&) = delete;
  WipedBytes& operator=(const WipedBytes&) = delete;

 private:
  std::string& text_;
};

// The first root whose policy key holds a 4-byte DWORD "PLEXONServer" decides, and HKCU is checked
// before HKLM. Example: HKCU holds 0 and HKLM holds 1, which gives false. A missing key, or a
// value of another type or size, passes on to the next root, and with neither root the answer is
// false.
bool PolicySwitchedOn() {
  for (const platform::RegistryRoot root :
       {platform::RegistryRoot::CurrentUser, platform::RegistryRoot::LocalMachine}) {
    StoreKey key;
    if (key.Open(root, kPolicyKey, false) != platform::kRegOk) continue;
    uint32_t type = 0;
    uint32_t value = 0;
    uint32_t size = sizeof value;
    if (key.QueryValue(u"PLEXONServer", &type, &value, &size) == platform::kRegOk &&
        type == platform::kRegDword && size == sizeof value) {
      return value != 0;
    }
  }
  return false;
}

// The token key, looked up as settings are (the policy key when switched on, then the base key)
// but without the store's Trace lines, which would put the key into the diagnostic log. When the
// settings are kept machine-wide only the machine's root counts: any account can write its own
// root, and a key planted there must not unlock the machine's proxy settings.
bool ReadTokenKey(std::u16string& key) {
  using platform::RegistryRoot;
  const bool policy = PolicySwitchedOn();
  const bool machineOnly = RegKey::UseLocalMachine();
  // The search runs over the policy key first, at HKCU then HKLM, and then the base key. An empty
  // text counts as missing and the search goes on. Example: with the policy on and machine-only
  // settings, only HKLM's policy key and then HKLM's base key are tried.
  for (const char16_t* path : {kPolicyKey, kBaseKey}) {
    if (path == kPolicyKey && !policy) continue;
    for (const RegistryRoot root : {RegistryRoot::CurrentUser, RegistryRoot::LocalMachine}) {
      if (machineOnly && root == RegistryRoot::CurrentUser) continue;
      if (ReadRawText(root, path, kProxyTokenKeyValue, key) && !key.empty()) return true;
    }
  }
  return false;
}

}  // namespace

// Only size() units are overwritten, not the whole capacity, before the text is cleared.
void WipeText(std::u16string& text) {
  platform::WipeBytes(text.data(), text.size() * sizeof(char16_t));
  text.clear();
}

int32_t ProtectProxyPassword(std::u16string_view clear, platform::RegistryRoot root,
                             std::u16string& stored) {
  stored.clear();
  // An empty password skips sealing and leaves the stored text empty.
  if (clear.empty()) return kOk;
  if (clear.size() > kMaxProxyPasswordText) {
    log::Debug(u"Proxy password too long to store: %d > %d characters",
               static_cast<int32_t>(clear.size()), static_cast<int32_t>(kMaxProxyPasswordText));
    return kFailure;
  }
  std::string bytes = Utf16ToUtf8(clear);
  const WipedBytes wipe(bytes);
  platform::Bytes sealed;
  // The UTF-8 copy handed to the sealer is wiped when this function returns, whichever way it
  // returns.
  const int32_t code = platform::ProtectBytes(
      root, kPasswordPurpose, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), sealed);
  if (code != 0) {
    log::Warning(u"Unable to protect the proxy password (error %d)", code);
    return kFailure;
  }
  // Base64 takes 4 characters for each started group of 3 bytes. Example: 100 sealed bytes need 4
  // * 34 = 136 characters, or 138 with the "1:" prefix, and that total is checked against the
  // limit.
  const std::size_t length = 4 * ((sealed.size() + 2) / 3);
  if (kStoredPrefix.size() + length > kMaxProxyPasswordText) {
    log::Debug(u"Proxy password too long to store: its protected form needs %d > %d characters",
               static_cast<int32_t>(kStoredPrefix.size() + length),
               static_cast<int32_t>(kMaxProxyPasswordText));
    return kFailure;
  }
  // The buffer gets one unit beyond the encoded length for Base64Encode, and is then cut back to
  // exactly that length.
  std::u16string text(length + 1, u'\0');
  if (Base64Encode(sealed.data(), sealed.size(), text.data(), text.size()) != kOk) return kFailure;
  text.resize(length);
  stored.assign(kStoredPrefix);
  stored += text;
  return kOk;
}

int32_t UnprotectProxyPassword(std::u16string_view stored, std::u16string& clear) {
  WipeText(clear);
  // The prefix, the length and the Base64 are all checked before any decryption is tried.
  if (stored.empty()) return kOk;
  std::vector<uint8_t> sealed;
  if (stored.size() > kMaxProxyPasswordText ||
      stored.substr(0, kStoredPrefix.size()) != kStoredPrefix ||
      Base64Decode(stored.substr(kStoredPrefix.size()), sealed) != kOk) {
    log::Debug(u"The stored proxy password is not in a form this library writes");
    return kFailure;
  }
  platform::Bytes bytes;
  const int32_t code =
      platform::UnprotectBytes(kPasswordPurpose, sealed.data(), sealed.size(), bytes);
  if (code != 0) {
    log::Debug(u"Unable to decrypt the stored proxy password (error %d)", code);
    return kFailure;
  }
  std::string text(bytes.begin(), bytes.end());
  // The decrypted buffer is wiped as soon as it has been copied, and the copy itself is wiped by
  // `wipe` at the end of the scope.
  platform::WipeBytes(bytes.data(), bytes.size());
  const WipedBytes wipe(text);
  std::u16string result = Utf8ToUtf16(text);
  // The same length limit that ProtectProxyPassword applies on write is applied again after
  // decoding. An over-long result is wiped, and `clear` stays empty.
  if (result.size() > kMaxProxyPasswordText) {
    WipeText(result);
    log::Debug(u"The stored proxy password decrypts to more than %d characters",
               static_cast<int32_t>(kMaxProxyPasswordText));
    return kFailure;
  }
  // The result is swapped in only after every check has passed, so `clear` is either the whole
  // password or empty.
  clear.swap(result);
  return kOk;
}

int32_t ComputeProxyToken(std::u16string_view key, std::u16string_view hostName,
                          std::u16string& token) {
  token.clear();
  if (key.empty()) return kFailure;
  // The host is upper-cased unit by unit with ToUpper, so host names that ToUpper maps alike share
  // one token.
  std::u16string upper(hostName);
  for (char16_t& unit : upper)
    unit = ToUpper(unit);
  std::string keyBytes = Utf16ToUtf8(key);
  const WipedBytes wipe(keyBytes);
  const std::string message = Utf16ToUtf8(upper);
  uint8_t mac[platform::kMacSize];
  const int32_t code =
      platform::HmacSha256(reinterpret_cast<const uint8_t*>(keyBytes.data()), keyBytes.size(),
                           reinterpret_cast<const uint8_t*>(message.data()), message.size(), mac);
  if (code != 0) {
    log::Debug(u"Unable to compute the access token (error %d)", code);
    return kFailure;
  }
  constexpr char16_t kDigits[] = u"0123456789abcdef";
  // Each MAC byte gives two lowercase hex digits, high nibble first. Example: the byte 0x3A gives
  // "3a".
  for (const uint8_t byte : mac) {
    token += kDigits[byte >> 4];
    token += kDigits[byte & 15];
  }
  return kOk;
}

bool ProxyTokenMatches(std::u16string_view hostName, std::u16string_view presented) {
  std::u16string key;
  if (!ReadTokenKey(key)) return false;
  std::u16string expected;
  const int32_t status = ComputeProxyToken(key, hostName, expected);
  // The key is wiped as soon as the expected token exists, before the comparison.
  WipeText(key);
  if (status != kOk) return false;
  // The length is no secret (every token has 64 characters); the content is compared in full.
  if (presented.size() != expected.size()) return false;
  // Every XOR is folded into a volatile accumulator and the loop has no early exit, so every unit
  // is visited. Any differing unit leaves a nonzero bit.
  volatile char16_t difference = 0;
  for (std::size_t i = 0; i < expected.size(); ++i)
    difference = static_cast<char16_t>(difference | (presented[i] ^ expected[i]));
  return difference == 0;
}

}  // namespace korvex
