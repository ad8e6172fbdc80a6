// A SOAP request to one of the services as the library's transport writes it, for tests and the
// benchmark that talk to the server over raw sockets.
#pragma once

#include <string>
#include <string_view>

namespace plexon::testing {

// The whole request: head (Host, SOAPAction, Content-Type, Content-Length, and "Connection:
// close" unless `keepAlive`) and body.
std::string SoapPost(std::string_view path, std::string_view soapAction, std::string_view body,
                     bool keepAlive = false);

// The SOAPAction of LogUsage, quoted as the library sends it.
inline constexpr std::string_view kLogUsageAction =
    "\"http://www.tarnell.com/plexonserver/webservices/LogUsage\"";

}  // namespace plexon::testing
