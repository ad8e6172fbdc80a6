// The exported start entry points and metering controls.
#include <tarnell/product_runs.h>

#include <string>

#include "base/status_codes.h"
#include "base/text.h"
#include "base/wide.h"
#include "config/reg_key.h"
#include "logging/log.h"
#include "metering/heartbeat.h"
#include "metering/log_directory.h"
#include "metering/product_runs.h"
#include "metering/usage_log_files.h"
#include "platform/named_event.h"
#include "platform/services.h"
#include "util/export_guard.h"
#include "webservice/parent_window.h"

using korvex::FromPublic;
using korvex::Guarded;
using korvex::kRunRefused;
using korvex::RunRequest;

namespace {

// The plain forms carry this machine's default attributes in place of a set of the host's.
constexpr bool kDefaultAttributes = true;

// Fills only the fields a desktop run uses; the host, SID, user and site fields keep what a
// default-constructed RunRequest gives them.
int32_t StartDesktop(int32_t productId, const LC_WCHAR* version, uint32_t minutes,
                     const LC_WCHAR* featureString, const ClientAttributesStruct* attributes,
                     bool defaultAttributes = false) {
  RunRequest request;
  request.type = korvex::kRunTypeDesktop;
  request.productId = productId;
  request.version = FromPublic(version);
  request.minutes = minutes;
  request.featureString = FromPublic(featureString);
  request.attributes = attributes;
  // True asks StartRun for this machine's default attributes; the plain entry points pass it
  // together with a null attributes pointer.
  request.defaultAttributes = defaultAttributes;
  return korvex::StartRun(request);
}

// A client run also carries the host's name and SID, and the user and site, that the host passes
// in.
int32_t StartClient(int32_t productId, const LC_WCHAR* version, uint32_t minutes,
                    const LC_WCHAR* hostName, const LC_WCHAR* hostSid, const LC_WCHAR* userName,
                    const LC_WCHAR* userSid, const LC_WCHAR* siteKey, const LC_WCHAR* featureString,
                    const ClientAttributesStruct* attributes, bool defaultAttributes = false) {
  RunRequest request;
  request.type = korvex::kRunTypeClient;
  request.productId = productId;
  request.version = FromPublic(version);
  request.minutes = minutes;
  request.hostName = FromPublic(hostName);
  request.hostSid = FromPublic(hostSid);
  request.userName = FromPublic(userName);
  request.userSid = FromPublic(userSid);
  request.siteKey = FromPublic(siteKey);
  request.featureString = FromPublic(featureString);
  request.attributes = attributes;
  request.defaultAttributes = defaultAttributes;
  return korvex::StartRun(request);
}

// A server run carries the user and site, but no host name or host SID.
int32_t StartServer(int32_t productId, const LC_WCHAR* version, uint32_t minutes,
                    const LC_WCHAR* userName, const LC_WCHAR* userSid, const LC_WCHAR* siteKey,
                    const LC_WCHAR* featureString, const ClientAttributesStruct* attributes,
                    bool defaultAttributes = false) {
  RunRequest request;
  request.type = korvex::kRunTypeServer;
  request.productId = productId;
  request.version = FromPublic(version);
  request.minutes = minutes;
  request.userName = FromPublic(userName);
  request.userSid = FromPublic(userSid);
  request.siteKey = FromPublic(siteKey);
  request.featureString = FromPublic(featureString);
  request.attributes = attributes;
  request.defaultAttributes = defaultAttributes;
  return korvex::StartRun(request);
}

}  // namespace

// The 3 and 2 forms take the same arguments and follow the same path; they differ only in the name
// handed to Guarded.
LC_API int32_t LC_CALL LicenseClient_StartDesktopLicense3(
    int32_t productId, const LC_WCHAR* version, uint32_t minutes, const LC_WCHAR* featureString,
    const ClientAttributesStruct* attributes) {
  // The start entry points hand Guarded kRunRefused, where the other exports use kFailure.
  return Guarded(u"LicenseClient_StartDesktopLicense3", kRunRefused, [&] {
    return StartDesktop(productId, version, minutes, featureString, attributes);
  });
}

LC_API int32_t LC_CALL LicenseClient_StartDesktopLicense2(
    int32_t productId, const LC_WCHAR* version, uint32_t minutes, const LC_WCHAR* featureString,
    const ClientAttributesStruct* attributes) {
  return Guarded(u"LicenseClient_StartDesktopLicense2", kRunRefused, [&] {
    return StartDesktop(productId, version, minutes, featureString, attributes);
  });
}

LC_API int32_t LC_CALL LicenseClient_StartDesktopLicense(int32_t productId, const LC_WCHAR* version,
                                                         uint32_t minutes,
                                                         const LC_WCHAR* featureString) {
  return Guarded(u"LicenseClient_StartDesktopLicense", kRunRefused, [&] {
    // The plain form takes no attribute set from the host and asks for this machine's defaults.
    return StartDesktop(productId, version, minutes, featureString, nullptr, kDefaultAttributes);
  });
}

LC_API int32_t LC_CALL LicenseClient_StartClientLicense3(
    int32_t productId, const LC_WCHAR* version, uint32_t minutes, const LC_WCHAR* hostName,
    const LC_WCHAR* hostSid, const LC_WCHAR* userName, const LC_WCHAR* userSid,
    const LC_WCHAR* siteKey, const LC_WCHAR* featureString,
    const ClientAttributesStruct* attributes) {
  return Guarded(u"LicenseClient_StartClientLicense3", kRunRefused, [&] {
    return StartClient(productId, version, minutes, hostName, hostSid, userName, userSid, siteKey,
                       featureString, attributes);
  });
}

LC_API int32_t LC_CALL LicenseClient_StartClientLicense2(
    int32_t productId, const LC_WCHAR* version, uint32_t minutes, const LC_WCHAR* hostName,
    const LC_WCHAR* hostSid, const LC_WCHAR* userName, const LC_WCHAR* userSid,
    const LC_WCHAR* siteKey, const LC_WCHAR* featureString,
    const ClientAttributesStruct* attributes) {
  return Guarded(u"LicenseClient_StartClientLicense2", kRunRefused, [&] {
    return StartClient(productId, version, minutes, hostName, hostSid, userName, userSid, siteKey,
                       featureString, attributes);
  });
}

LC_API int32_t LC_CALL LicenseClient_StartClientLicense(
    int32_t productId, const LC_WCHAR* version, uint32_t minutes, const LC_WCHAR* hostName,
    const LC_WCHAR* hostSid, const LC_WCHAR* userName, const LC_WCHAR* userSid,
    const LC_WCHAR* siteKey, const LC_WCHAR* featureString) {
  // Same shape as the plain desktop form: a null attribute set and this machine's defaults.
  return Guarded(u"LicenseClient_StartClientLicense", kRunRefused, [&] {
    return StartClient(productId, version, minutes, hostName, hostSid, userName, userSid, siteKey,
                       featureString, nullptr, kDefaultAttributes);
  });
}

LC_API int32_t LC_CALL LicenseClient_StartServerLicense3(int32_t productId, const LC_WCHAR* version,
                                                         uint32_t minutes, const LC_WCHAR* userName,
                                                         const LC_WCHAR* userSid,
                                                         const LC_WCHAR* siteKey,
                                                         const LC_WCHAR* featureString,
                                                         const ClientAttributesStruct* attributes) {
  return Guarded(u"LicenseClient_StartServerLicense3", kRunRefused, [&] {
    return StartServer(productId, version, minutes, userName, userSid, siteKey, featureString,
                       attributes);
  });
}

LC_API int32_t LC_CALL LicenseClient_StartServerLicense2(int32_t productId, const LC_WCHAR* version,
                                                         uint32_t minutes, const LC_WCHAR* userName,
                                                         const LC_WCHAR* userSid,
                                                         const LC_WCHAR* siteKey,
                                                         const LC_WCHAR* featureString,
                                                         const ClientAttributesStruct* attributes) {
  return Guarded(u"LicenseClient_StartServerLicense2", kRunRefused, [&] {
    return StartServer(productId, version, minutes, userName, userSid, siteKey, featureString,
                       attributes);
  });
}

LC_API int32_t LC_CALL LicenseClient_StartServerLicense(int32_t productId, const LC_WCHAR* version,
                                                        uint32_t minutes, const LC_WCHAR* userName,
                                                        const LC_WCHAR* userSid,
                                                        const LC_WCHAR* siteKey,
                                                        const LC_WCHAR* featureString) {
  // Same shape as the plain desktop form: a null attribute set and this machine's defaults.
  return Guarded(u"LicenseClient_StartServerLicense", kRunRefused, [&] {
    return StartServer(productId, version, minutes, userName, userSid, siteKey, featureString,
                       nullptr, kDefaultAttributes);
  });
}

LC_API int32_t LC_CALL LicenseClient_SetLicenseLogFilePath(const LC_WCHAR* directory) {
  return Guarded(u"LicenseClient_SetLicenseLogFilePath", korvex::kFailure, [&] {
    // Only a null pointer is refused; an empty directory text is passed on to SetLogDirectory.
    if (!directory) {
      korvex::log::Debug(u"SetLicenseLogFilePath: no directory given");
      return korvex::kBadArgument;
    }
    korvex::log::Trace(u"SetLicenseLogFilePath: %s", FromPublic(directory));
    korvex::SetLogDirectory(FromPublic(directory));
    return korvex::kOk;
  });
}

// The only selector accepted is GP_LOG_SIZE_THRESHOLD, and any other gives kFailure; the third,
// unnamed pointer is never read or written.
LC_API int32_t LC_CALL LicenseClient_GPFunc(int32_t which, const void* input, void*) {
  return Guarded(u"LicenseClient_GPFunc", korvex::kFailure, [&] {
    if (which != GP_LOG_SIZE_THRESHOLD) return korvex::kFailure;
    // A null input is accepted as a no-op that still returns kOk.
    if (input) {
      // The input is read as int32_t and reinterpreted as unsigned, so -1 becomes 4294967295.
      korvex::SetLogSizeThreshold(static_cast<uint32_t>(*static_cast<const int32_t*>(input)));
    }
    return korvex::kOk;
  });
}

// This is the only export here that does not go through Guarded; it stores the window and hands
// the same pointer back.
LC_API void* LC_CALL LicenseClient_SetParentWindow(void* window) {
  korvex::SetParentWindow(window);
  return window;
}

LC_API int32_t LC_CALL LicenseClient_GetVersion(LC_WCHAR* buffer, uint32_t capacity,
                                                int32_t productId, const LC_WCHAR* featureString) {
  return Guarded(u"LicenseClient_GetVersion", korvex::kFailure, [&] {
    korvex::log::Trace(u"GetVersion");
    // Capacity is unsigned here, so zero is the only count that has to be refused.
    if (!buffer || capacity == 0) {
      korvex::log::Debug(u"Return buffer undersize");
      return korvex::kBadArgument;
    }
    if (productId < 0) {
      korvex::log::Debug(u"Invalid product ID");
      return korvex::kBadArgument;
    }
    // The buffer is emptied only after both checks pass; a failed read or a too-small buffer then
    // leaves it empty.
    buffer[0] = 0;
    std::u16string version;
    const int32_t status =
        korvex::ReadRecordedVersion(productId, FromPublic(featureString), version);
    if (status != korvex::kOk) return status;
    // Capacity is at least 1, so capacity - 1 cannot wrap: with capacity 8, a 7-character version
    // fits and an 8-character one is refused.
    if (capacity - 1 < version.size()) {
      korvex::log::Debug(u"Return buffer too small");
      return korvex::kBufferTooSmall;
    }
    korvex::CopyCut(FromPublic(buffer), capacity, version);
    return korvex::kOk;
  });
}

LC_API int32_t LC_CALL LicenseClient_SignalKillEvent(void) {
  return Guarded(u"LicenseClient_SignalKillEvent", korvex::kFailure, [] {
    // The event name comes from the current services' event names, so it is bound by reference
    // instead of being copied.
    const std::u16string& name = korvex::platform::CurrentServices().eventNames.heartbeatKill;
    uint32_t error = 0;
    switch (korvex::platform::SignalNamedEvent(name.c_str(), &error)) {
      case korvex::platform::SignalResult::Signalled:
        korvex::log::Info(u"Signalled %s", name);
        return korvex::kOk;
      case korvex::platform::SignalResult::NotFound:
        korvex::log::Debug(u"No process has created %s", name);
        // An event that no process has created is reported as kRegStatusNotFound, not as a general
        // failure.
        return korvex::kRegStatusNotFound;
      case korvex::platform::SignalResult::Failed:
        // Failed leaves the switch and takes the error path below, together with any value the
        // cases do not name.
        break;
    }
    // error is the code that SignalNamedEvent wrote; it stays 0 if nothing was written.
    korvex::log::Error(u"Unable to signal %s (GLE=%d)", name, static_cast<int32_t>(error));
    return korvex::kFailure;
  });
}

// Does nothing; the process-wide setup is done by LibraryLoad when the library is loaded.
LC_API void LC_CALL LicenseClient_Initialize(void) {}
