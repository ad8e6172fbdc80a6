// The exported connection settings.
#include <tarnell/host_info.h>
#include <tarnell/settings.h>

#include <string>

#include "base/status_codes.h"
#include "base/text.h"
#include "base/wide.h"
#include "config/connection_settings.h"
#include "config/proxy_secrets.h"
#include "config/store_key.h"
#include "logging/log.h"
#include "util/export_guard.h"

using korvex::FromPublic;
using korvex::Guarded;
using korvex::kBadArgument;
using korvex::kFailure;
using korvex::kOk;

namespace {

// Accepted length range of the proxy access token, in characters. The range is enforced only when
// a password is requested.
constexpr std::size_t kMinTokenLength = 10;
constexpr std::size_t kMaxTokenLength = 100;
// Host-name buffer in characters: 261, plus one for the terminator.
constexpr std::size_t kHostNameCapacity = 261 + 1;

// A buffer counts as given when it can take at least the terminator.
char16_t* Given(LC_WCHAR* buffer, int32_t capacity) {
  // A null buffer or a capacity of 0 or less yields null. Callers treat that as not requested, or
  // refuse it.
  return buffer && capacity > 0 ? FromPublic(buffer) : nullptr;
}

// The token's length, or kMaxTokenLength + 1 for a longer one (without reading past it).
std::size_t BoundedLength(const char16_t* text) {
  // Example: for a 150-character token the count stops at 101, so the upper-bound test fails
  // without reading further. At most 101 characters are examined.
  std::size_t length = 0;
  while (length <= kMaxTokenLength && text[length] != u'\0')
    ++length;
  return length;
}

}  // namespace

LC_API int32_t LC_CALL LicenseClient_SetServerName(const LC_WCHAR* server) {
  return Guarded(u"LicenseClient_SetServerName", kFailure, [&] {
    korvex::log::Trace(u"SetServerName");
    if (!server) {
      korvex::log::Debug(u"Can't set to NULL");
      return kBadArgument;
    }
    return korvex::WriteServer(FromPublic(server), false, 0);
  });
}

LC_API int32_t LC_CALL LicenseClient_GetServerName(LC_WCHAR* buffer, int32_t capacity,
                                                   int32_t productId, const LC_WCHAR*,
                                                   const LC_WCHAR*) {
  return Guarded(u"LicenseClient_GetServerName", kFailure, [&] {
    korvex::log::Trace(u"GetServerName");
    char16_t* out = Given(buffer, capacity);
    if (!out) {
      korvex::log::Debug(u"Return buffer undersize");
      return kBadArgument;
    }
    // A negative product number is refused before the store is read.
    if (productId < 0) {
      korvex::log::Debug(u"Invalid product ID");
      return kBadArgument;
    }
    // The buffer is emptied before the read, so any failure below leaves an empty string rather
    // than old contents.
    out[0] = u'\0';
    std::u16string server;
    const int32_t status = korvex::ReadServerName(server, productId);
    if (status != kOk) return status;
    // The name plus its terminator must fit. With a capacity of 10, a 10-character name is refused
    // with kBufferTooSmall rather than cut.
    if (server.size() >= static_cast<std::size_t>(capacity)) {
      korvex::log::Debug(u"Return buffer too small");
      return korvex::kBufferTooSmall;
    }
    korvex::CopyCut(out, static_cast<std::size_t>(capacity), server);
    return kOk;
  });
}

LC_API int32_t LC_CALL LicenseClient_SetSSL(int32_t useSSL, int32_t productId) {
  return Guarded(u"LicenseClient_SetSSL", kFailure, [&] {
    korvex::log::Trace(u"SetSSL");
    // The int is reinterpreted as unsigned, so a negative value is stored as a large unsigned
    // number.
    return korvex::WriteUseSSL(static_cast<uint32_t>(useSSL), false, productId);
  });
}

LC_API int32_t LC_CALL LicenseClient_GetSSL(int32_t* useSSL, int32_t productId) {
  return Guarded(u"LicenseClient_GetSSL", kFailure, [&] {
    korvex::log::Trace(u"GetSSL");
    if (!useSSL) {
      korvex::log::Debug(u"useSSL can't be NULL");
      return kBadArgument;
    }
    uint32_t value = 0;
    const korvex::StoreFailureWatch watch;
    korvex::ReadUseSSL(&value, productId);  // a missing value reads as 0, and that is the answer
    if (watch.Failed()) return kFailure;    // but a failed store is no answer (logged)
    *useSSL = static_cast<int32_t>(value);
    return kOk;
  });
}

LC_API int32_t LC_CALL LicenseClient_SetProxyInformation(
    const int32_t* useProxy, const LC_WCHAR* proxyName, const int32_t* needsAuth,
    const LC_WCHAR* userName, const LC_WCHAR* password, int32_t productId) {
  return Guarded(u"LicenseClient_SetProxyInformation", kFailure, [&] {
    korvex::log::Trace(u"SetProxyInformation");
    // Each non-null argument writes one setting, in this order, and a null one leaves its setting
    // unchanged. The first failed write returns kFailure, and any settings already written stay
    // written.
    if (useProxy &&
        korvex::WriteUseProxy(static_cast<uint32_t>(*useProxy), false, productId) != kOk) {
      return kFailure;
    }
    if (proxyName && korvex::WriteProxyName(FromPublic(proxyName), false, productId) != kOk) {
      return kFailure;
    }
    if (needsAuth &&
        korvex::WriteProxyNeedsAuth(static_cast<uint32_t>(*needsAuth), false, productId) != kOk) {
      return kFailure;
    }
    if (userName && korvex::WriteProxyUserName(FromPublic(userName), false, productId) != kOk) {
      return kFailure;
    }
    if (password && korvex::WriteProxyPassword(FromPublic(password), false, productId) != kOk) {
      return kFailure;
    }
    return kOk;
  });
}

LC_API int32_t LC_CALL LicenseClient_GetProxyInformation(
    LC_WCHAR* proxyName, int32_t proxyNameCapacity, int32_t* needsAuth, LC_WCHAR* userName,
    int32_t userNameCapacity, LC_WCHAR* password, int32_t passwordCapacity,
    const LC_WCHAR* accessToken) {
  return Guarded(u"LicenseClient_GetProxyInformation", kFailure, [&] {
    korvex::log::Trace(u"GetProxyInformation");
    const char16_t* token = FromPublic(accessToken);
    // The token's length is enforced only when a password is asked for. The match against the host
    // name below applies to every call.
    if (password) {
      const std::size_t length = token ? BoundedLength(token) : 0;
      if (length < kMinTokenLength || length > kMaxTokenLength) {
        korvex::log::Debug(u"Invalid token");
        return kBadArgument;
      }
    }
    char16_t host[kHostNameCapacity];
    if (!Tarnell::PlexonServer::Client::HostInfo::GetHostName(korvex::ToPublic(host),
                                                              kHostNameCapacity)) {
      return kFailure;
    }
    // A null token is refused here even when no password was asked for. The compared text is cut
    // at 101 characters.
    if (!token ||
        !korvex::ProxyTokenMatches(host, std::u16string_view(token, BoundedLength(token)))) {
      korvex::log::Debug(u"Bad token value");
      return kBadArgument;
    }

    char16_t* nameOut = Given(proxyName, proxyNameCapacity);
    char16_t* userOut = Given(userName, userNameCapacity);
    char16_t* passwordOut = Given(password, passwordCapacity);
    // Outputs are cleared only after the token passes. Every later return therefore leaves empty
    // strings and 0 in place of values that were not read.
    for (char16_t* out : {nameOut, userOut, passwordOut}) {
      if (out) out[0] = u'\0';
    }
    if (needsAuth) *needsAuth = 0;

    uint32_t useProxy = 0;
    const korvex::StoreFailureWatch watch;
    // Settings are read for product 0 on every call. A failed read returns kFailure only when the
    // store itself failed; otherwise the cleared outputs stand and the call reports success.
    if (korvex::ReadUseProxy(&useProxy, 0) != kOk) return watch.Failed() ? kFailure : kOk;
    if (useProxy == 0) {
      korvex::log::Debug(u"Not using proxy");
      return kOk;
    }
    std::u16string name;
    int32_t status = korvex::ReadProxyName(name, 0);
    if (status != kOk) return status;
    if (nameOut) korvex::CopyCut(nameOut, static_cast<std::size_t>(proxyNameCapacity), name);

    uint32_t auth = 0;
    status = korvex::ReadProxyNeedsAuth(&auth, 0);
    if (status != kOk) return status;
    // Without a needsAuth pointer, the user name and password are not read at all, even when
    // buffers for them were given.
    if (!needsAuth) return kOk;
    *needsAuth = static_cast<int32_t>(auth);

    if (userOut) {
      std::u16string user;
      status = korvex::ReadProxyUserName(user, 0);
      if (status != kOk) return status;
      korvex::CopyCut(userOut, static_cast<std::size_t>(userNameCapacity), user);
    }
    if (passwordOut) {
      std::u16string clear;
      status = korvex::ReadProxyPassword(clear, 0);
      if (status == kOk) {
        korvex::CopyCut(passwordOut, static_cast<std::size_t>(passwordCapacity), clear);
      }
      // The clear-text password is wiped whether or not the read succeeded, before any failure is
      // returned.
      korvex::WipeText(clear);
      if (status != kOk) return status;
    }
    return kOk;
  });
}
