// The names the library's web-service calls share with the server.
#pragma once

#include <cstdint>

#include <tarnell/status.h>

#include "protocol/usage_protocol.h"
#include "protocol/wide_name.h"

namespace korvex {

namespace names {
inline constexpr protocol::WideName<protocol::kEnvelopeNamespace.size()> kEnvelope{
    protocol::kEnvelopeNamespace};
inline constexpr protocol::WideName<protocol::kServiceNamespace.size()> kService{
    protocol::kServiceNamespace};
inline constexpr protocol::WideName<protocol::kUsageLoggingPath.size()> kUsageLogging{
    protocol::kUsageLoggingPath};
}  // namespace names

inline constexpr const char16_t* kSoapEnvelopeNamespace = names::kEnvelope.text;
// The namespace of the service's methods and reply elements.
inline constexpr const char16_t* kServiceNamespace = names::kService.text;

// Service paths on the server.
inline constexpr const char16_t* kSupportPathService = u"/rvc/ws/SupportPath.asmx";
inline constexpr const char16_t* kUsageLoggingService = names::kUsageLogging.text;
inline constexpr const char16_t* kServerSettingService = u"/rvc/ws/ServerSettings.asmx";

// Results of a web-service call beside the transport's.
inline constexpr int32_t kNoServerName = LC_E_NO_SERVER_NAME;
inline constexpr int32_t kSoapFault = LC_E_SOAP_FAULT;

}  // namespace korvex
