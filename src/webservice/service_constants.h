// The names the library's web-service calls share with the server.
#pragma once

#include <cstdint>

#include <tarnell/status.h>

namespace korvex {

inline constexpr const char16_t* kSoapEnvelopeNamespace =
    u"http://schemas.xmlsoap.org/soap/envelope/";
// The namespace of the service's methods and reply elements.
inline constexpr const char16_t* kServiceNamespace =
    u"http://www.tarnell.com/plexonserver/webservices/";

// Service paths on the server.
inline constexpr const char16_t* kSupportPathService = u"/rvc/ws/SupportPath.asmx";
inline constexpr const char16_t* kUsageLoggingService = u"/rvc/ws/usagelogging.asmx";
inline constexpr const char16_t* kServerSettingService = u"/rvc/ws/ServerSettings.asmx";

// Results of a web-service call beside the transport's.
inline constexpr int32_t kNoServerName = LC_E_NO_SERVER_NAME;
inline constexpr int32_t kSoapFault = LC_E_SOAP_FAULT;

}  // namespace korvex
