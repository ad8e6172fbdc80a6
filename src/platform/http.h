// One HTTP POST exchange, in the steps the library's transport takes: a session (with or without
// a proxy), a connection to a host and port, a request for a path; on the request an empty probe
// POST, then the real POST in three parts (headers, body, end), the reply read in pieces. Windows
// uses WinINet, one call per step; elsewhere libcurl carries out the same sequence, keeping the
// connection for the real POST after the probe.
//
// Every failing step reports an error number: WinINet's (12001 to 12999) for a failure of the
// exchange on every platform (libcurl's errors mapped to them: 12007 a name that does not
// resolve, 12029 no connection, 12002 a time-out, 12030 a connection closed early, 12045 a
// certificate not trusted, ...), else the system's error code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace korvex::platform {

inline constexpr uint32_t kHttpNameNotResolved = 12007;  // ERROR_INTERNET_NAME_NOT_RESOLVED
inline constexpr uint32_t kHttpForceRetry = 12032;       // ERROR_INTERNET_FORCE_RETRY
inline constexpr uint32_t kHttpCancelled = 1223;         // ERROR_CANCELLED

// The most reply bytes one request takes in (the probe's and the real one's each); a longer
// reply fails with 12004 (ERROR_INTERNET_INTERNAL_ERROR) instead of filling memory.
inline constexpr std::size_t kMaxHttpReplyBytes = 4 * 1024 * 1024;

class HttpRequest {
 public:
  virtual ~HttpRequest() = default;
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  // The empty probe: a POST without headers and body (HttpSendRequestW).
  virtual bool SendProbe(uint32_t* error) = 0;
  // The status code of the last reply (HTTP_QUERY_STATUS_CODE as a number).
  virtual bool QueryStatusCode(uint32_t* status, uint32_t* error) = 0;
  // After a 407: asks for the proxy's credentials. Windows shows InternetErrorDlg for
  // ERROR_INTERNET_INCORRECT_PASSWORD with the flags 7 over the desktop window (with
  // `overDesktop`) or no window, and returns what it returns. Elsewhere there is no dialog: the
  // credentials given to the session are used, once; returns 12032 (probe again) when there are
  // credentials not yet tried, else 1223 (cancelled).
  virtual uint32_t AskProxyCredentials(bool overDesktop) = 0;
  // INTERNET_OPTION_PROXY_USERNAME and INTERNET_OPTION_PROXY_PASSWORD: the proxy credentials
  // the request now uses, cut to the capacity.
  virtual bool QueryProxyUserName(char16_t* buffer, std::size_t capacity, uint32_t* error) = 0;
  virtual bool QueryProxyPassword(char16_t* buffer, std::size_t capacity, uint32_t* error) = 0;
  // The last reply's raw headers (HTTP_QUERY_RAW_HEADERS): the status line and each header, each
  // followed by a NUL.
  virtual bool RawHeaders(std::u16string& headers, uint32_t* error) = 0;
  // Reads up to `size` bytes of the last reply's body; *read is 0 at its end.
  virtual bool Read(void* buffer, uint32_t size, uint32_t* read, uint32_t* error) = 0;

  // The real POST: its header lines (each ended by LF) and the body's length in bytes
  // (HttpSendRequestExW), then the body (InternetWriteFile), then the end (HttpEndRequestW),
  // after which the reply can be read.
  virtual bool BeginPost(const char16_t* headers, uint32_t bodyLength, uint32_t* error) = 0;
  virtual bool Write(const void* body, uint32_t size, uint32_t* error) = 0;
  virtual bool EndPost(uint32_t* error) = 0;

  // Closes the request; false with the error when closing fails.
  virtual bool Close(uint32_t* error) = 0;

 protected:
  HttpRequest() = default;
};

class HttpConnection {
 public:
  virtual ~HttpConnection() = default;
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  // A POST request for the path (HttpOpenRequestW with INTERNET_FLAG_NO_CACHE_WRITE,
  // INTERNET_FLAG_KEEP_CONNECTION and, with `secure`, INTERNET_FLAG_SECURE). Null with the error.
  virtual std::unique_ptr<HttpRequest> OpenRequest(const char16_t* path, bool secure,
                                                   uint32_t* error) = 0;
  virtual bool Close(uint32_t* error) = 0;

 protected:
  HttpConnection() = default;
};

class HttpSession {
 public:
  // InternetOpenW with the agent: through `proxy` when it is not null (INTERNET_OPEN_TYPE_PROXY),
  // else with the system's own settings (INTERNET_OPEN_TYPE_PRECONFIG; on Linux libcurl's, which
  // honour the proxy environment variables). `proxyUser` and `proxyPassword` (may be null or
  // empty) are used only where no credential dialog exists. Null with the error.
  static std::unique_ptr<HttpSession> Open(const char16_t* agent, const char16_t* proxy,
                                           const char16_t* proxyUser,
                                           const char16_t* proxyPassword, uint32_t* error);

  virtual ~HttpSession() = default;
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  // InternetConnectW to the host and port for HTTP, without credentials. Null with the error.
  virtual std::unique_ptr<HttpConnection> Connect(const char16_t* host, uint16_t port,
                                                  uint32_t* error) = 0;
  virtual bool Close(uint32_t* error) = 0;

 protected:
  HttpSession() = default;
};

}  // namespace korvex::platform
