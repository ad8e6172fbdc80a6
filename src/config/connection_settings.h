// The connection settings: server, SSL and proxy values in the settings store, their readers and
// writers, the server lookup of the web-service calls, and the site keys. Nothing is cached:
// every reader goes to the store, so a change takes effect at the next call.
//
// Each reader and writer takes a product id: 0 addresses the library-wide values; a positive id
// reads the product's own value first and falls back to the library-wide one, and writes the
// product's own value (see <tarnell/settings.h>).
#pragma once

#include <cstdint>
#include <string>

namespace korvex {

inline constexpr const char16_t* kServerValue = u"Server";
inline constexpr const char16_t* kUseSslValue = u"UseSSL";
inline constexpr const char16_t* kUseProxyValue = u"UseProxy";
inline constexpr const char16_t* kProxyNameValue = u"ProxyName";
inline constexpr const char16_t* kProxyNeedsAuthValue = u"ProxyNeedsAuth";
inline constexpr const char16_t* kProxyUserNameValue = u"ProxyUserName";
inline constexpr const char16_t* kProxyPasswordValue = u"ProxyPassword";
inline constexpr const char16_t* kSiteKeyValue = u"SiteKey";

// Text readers return the lookup's status (-50003 for a value missing from an existing key, 0x8000
// when no key can be opened); number readers set the output to 0 first and leave it 0 when the
// value is missing. Writers return 0 or 0x8000; with only-if-unset an existing value is kept.

// "Server"; a text of blanks only counts as missing under the current user, so that a real value
// under the machine shows through.
int32_t ReadServer(std::u16string& server, int32_t product);
int32_t WriteServer(const char16_t* server, bool onlyIfUnset, int32_t product);

int32_t ReadUseSSL(uint32_t* value, int32_t product);
int32_t WriteUseSSL(uint32_t value, bool onlyIfUnset, int32_t product);

int32_t ReadUseProxy(uint32_t* value, int32_t product);
int32_t WriteUseProxy(uint32_t value, bool onlyIfUnset, int32_t product);

int32_t ReadProxyName(std::u16string& name, int32_t product);
int32_t WriteProxyName(const char16_t* name, bool onlyIfUnset, int32_t product);

int32_t ReadProxyNeedsAuth(uint32_t* value, int32_t product);
int32_t WriteProxyNeedsAuth(uint32_t value, bool onlyIfUnset, int32_t product);

int32_t ReadProxyUserName(std::u16string& name, int32_t product);
int32_t WriteProxyUserName(const char16_t* name, bool onlyIfUnset, int32_t product);

// The password is stored only in protected form. The reader gives the clear text: 0x8000 when the
// value is missing or cannot be decrypted, an empty text for an empty stored value. The writer
// protects first; a password that cannot be protected is not written (0x8000).
int32_t ReadProxyPassword(std::u16string& clear, int32_t product);
int32_t WriteProxyPassword(const char16_t* clear, bool onlyIfUnset, int32_t product);

// The server the web-service calls talk to: 0; -50001 (with a Fatal line) when none is
// configured; 0x8000 (with an Error line) when the store failed, so that a busy store is never
// taken for a missing value. The text is empty unless 0.
int32_t ReadServerName(std::u16string& server, int32_t product);
// ReadServerName's text alone.
std::u16string GetServerName(int32_t product);
// What GetServerName answers and logs for a server read earlier (empty: none could be read).
std::u16string ReportServerName(std::u16string server);

// The site key: the product's "SiteKey", else the installation's default "SiteKey" in the base
// key, else "1".
std::u16string ReadSiteKey(int32_t product);

}  // namespace korvex
