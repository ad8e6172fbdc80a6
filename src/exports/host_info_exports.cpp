// The exported host facts: HostInfo's most used operations with status codes.
#include <tarnell/host_info.h>

#include "base/status_codes.h"
#include "base/wide.h"
#include "logging/log.h"
#include "util/export_guard.h"

using korvex::Guarded;
using korvex::kBadArgument;
using korvex::kFailure;
using korvex::kOk;
using Tarnell::PlexonServer::Client::HostInfo;

namespace {

// The common part of the exports that answer into a buffer: refuse a missing buffer, empty it,
// and turn the operation's null into 0x8000.
template <class Operation>
int32_t AnswerInto(LC_WCHAR* buffer, int32_t capacity, Operation operation) {
  if (!buffer || capacity <= 0) {
    korvex::log::Debug(u"Return buffer undersize");
    return kBadArgument;
  }
  // The buffer is emptied before the operation runs, so a failed operation leaves the host an
  // empty string and not its old contents.
  korvex::FromPublic(buffer)[0] = u'\0';
  // Capacity is at least 1 here, so the cast keeps its value: for example, 260 stays 260.
  return operation(static_cast<uint32_t>(capacity)) ? kOk : kFailure;
}

}  // namespace

LC_API int32_t LC_CALL LicenseClient_GetComputerName(LC_WCHAR* buffer, int32_t capacity) {
  // Every export here hands Guarded its own name and kFailure, the value it returns in place of
  // the body's result.
  return Guarded(u"LicenseClient_GetComputerName", kFailure, [&] {
    korvex::log::Trace(u"GetComputerName");
    return AnswerInto(buffer, capacity,
                      [&](uint32_t size) { return HostInfo::GetHostName(buffer, size); });
  });
}

LC_API int32_t LC_CALL LicenseClient_GetComputerArchitecture() {
  return Guarded(u"LicenseClient_GetComputerArchitecture", kFailure, [] {
    korvex::log::Trace(u"GetComputerArchitecture");
    // The architecture value itself is the result, not a status code; with no buffer involved,
    // AnswerInto is not used.
    return static_cast<int32_t>(HostInfo::GetHostArchitecture());
  });
}

LC_API int32_t LC_CALL LicenseClient_GetOSVersion(LC_WCHAR* buffer, int32_t capacity) {
  return Guarded(u"LicenseClient_GetOSVersion", kFailure, [&] {
    korvex::log::Trace(u"GetOSVersion");
    return AnswerInto(buffer, capacity,
                      [&](uint32_t size) { return HostInfo::GetOSVersion(buffer, size); });
  });
}

LC_API int32_t LC_CALL LicenseClient_GetComputerSID(const LC_WCHAR* hostName, LC_WCHAR* buffer,
                                                    int32_t capacity) {
  return Guarded(u"LicenseClient_GetComputerSID", kFailure, [&] {
    korvex::log::Trace(u"GetComputerSID");
    // Only the output buffer is checked; hostName goes to HostInfo::GetHostSID as given, null
    // included.
    return AnswerInto(buffer, capacity,
                      [&](uint32_t size) { return HostInfo::GetHostSID(hostName, buffer, size); });
  });
}

LC_API int32_t LC_CALL LicenseClient_GetComputerUserName(LC_WCHAR* buffer, int32_t capacity) {
  return Guarded(u"LicenseClient_GetComputerUserName", kFailure, [&] {
    korvex::log::Trace(u"GetComputerUserName");
    return AnswerInto(buffer, capacity,
                      [&](uint32_t size) { return HostInfo::GetUserNameW(buffer, size); });
  });
}

LC_API int32_t LC_CALL LicenseClient_GetComputerUserSID(const LC_WCHAR* userName, LC_WCHAR* buffer,
                                                        int32_t capacity) {
  return Guarded(u"LicenseClient_GetComputerUserSID", kFailure, [&] {
    korvex::log::Trace(u"GetComputerUserSID");
    // Only the output buffer is checked; userName goes to HostInfo::GetUserSID as given, null
    // included.
    return AnswerInto(buffer, capacity,
                      [&](uint32_t size) { return HostInfo::GetUserSID(userName, buffer, size); });
  });
}
