// The transport of the web-service calls: one synchronous HTTP(S) POST of a finished request
// body, preceded by an empty probe POST on the same request (where proxy authentication is
// negotiated and name-resolution failures are caught), the reply handed back as text. All
// handles are opened and closed within the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <tarnell/status.h>

namespace korvex {

namespace platform {
class HttpRequest;
}

inline constexpr int32_t kTransportFailure = LC_E_TRANSPORT;
inline constexpr int32_t kBodyNotWritten = LC_E_BODY_NOT_WRITTEN;

inline constexpr const char16_t* kUserAgent = u"ZEDaz/0.9.0.0";

// Posts `body` (RequestBodyText) to `path` on `server` ("host" or "host:port") with the
// connection settings of `product` (proxy, SSL). `reply` receives the reply body with every LF byte
// removed. 0, or -14004, -14005, or a WinINet error number (12001 to 12999).
int32_t PostData(std::string& reply, const char16_t* server, const char16_t* path,
                 std::string_view body, const char16_t* extraHeaders, int32_t product);

class HttpPost {
 public:
  HttpPost();

  // The whole exchange with an explicit proxy (null: the system's settings) and SSL choice.
  int32_t Transmit(std::string& reply, const char16_t* server, const char16_t* path,
                   std::string_view body, const char16_t* extraHeaders, const char16_t* proxy,
                   bool useSsl);

  // The error number of the last failing step, as the thread's last error would hold it.
  uint32_t LastError() const { return lastError_; }

 private:
  int32_t CheckPostRequest(platform::HttpRequest& request);
  int32_t CheckReturnValueForProxy(platform::HttpRequest& request);
  int32_t getProxyValues(platform::HttpRequest& request);
  int32_t internetSend(platform::HttpRequest& request, const std::u16string& headers,
                       const char* body, uint32_t length);
  void DumpHeaders(platform::HttpRequest& request);
  int32_t ReadResponse(platform::HttpRequest& request, std::string& reply);
  bool InternetGetNextLine(std::string& line, char* pending, platform::HttpRequest& request);
  bool refillBuffer(char* buffer, std::size_t size, platform::HttpRequest& request);

  // Keeps the error of a failed step.
  bool Failed(uint32_t error) {
    lastError_ = error;
    return false;
  }

  uint32_t lastError_ = 0;
};

}  // namespace korvex
