// The HTTP exchange through WinINet, one call per step; errors are GetLastError's.
#include "platform/http.h"

#include <windows.h>
#include <wininet.h>

#include <string>
#include <string_view>

#include "base/text.h"
#include "platform/http_target.h"
#include "platform/win32/wide_path.h"

namespace korvex::platform {

namespace {

// Each request skips writing its reply to the cache and keeps the connection open for later
// requests.
constexpr DWORD kRequestFlags = INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION;
// Makes InternetErrorDlg look at the request for an error before showing anything, store what the
// user enters in the request's options, and gather the data the dialog needs from the handle.
constexpr DWORD kCredentialDialogFlags = FLAGS_ERROR_UI_FILTER_FOR_ERRORS |
                                         FLAGS_ERROR_UI_FLAGS_CHANGE_OPTIONS |
                                         FLAGS_ERROR_UI_FLAGS_GENERATE_DATA;

// Copies the thread's last system error into error when one is given and returns false, so a
// failing call can end with return Fail(error).
bool Fail(uint32_t* error) {
  if (error) *error = ::GetLastError();
  return false;
}

// Sets the chosen code as the thread's last error as well, so callers reading GetLastError and
// callers reading error see the same value.
bool SetError(uint32_t* error, DWORD value) {
  ::SetLastError(value);
  if (error) *error = value;
  return false;
}

// Closes the handle unless Close already did.
class InternetHandle {
 public:
  // Takes ownership of the handle; a null handle is allowed and is never closed.
  explicit InternetHandle(HINTERNET handle) : handle_(handle) {}
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  ~InternetHandle() {
    if (handle_) ::InternetCloseHandle(handle_);
  }

  HINTERNET get() const { return handle_; }
  // The member is cleared before closing, so the destructor never closes the handle a second time,
  // even when this close fails; a second Close reports ERROR_INVALID_HANDLE.
  bool Close(uint32_t* error) {
    if (!handle_) return SetError(error, ERROR_INVALID_HANDLE);
    HINTERNET handle = handle_;
    handle_ = nullptr;
    return ::InternetCloseHandle(handle) ? true : Fail(error);
  }

 private:
  HINTERNET handle_;
};

class WinInetRequest final : public HttpRequest {
 public:
  explicit WinInetRequest(HINTERNET handle) : handle_(handle) {}

  // Sends the request with no extra headers and no body, and restarts the reply count so the cap
  // in Read applies to this reply alone.
  bool SendProbe(uint32_t* error) override {
    replyBytes_ = 0;
    return ::HttpSendRequestW(handle_.get(), nullptr, 0, nullptr, 0) ? true : Fail(error);
  }

  // HTTP_QUERY_FLAG_NUMBER makes WinINet write the status as a DWORD instead of text; status is
  // left untouched on failure.
  bool QueryStatusCode(uint32_t* status, uint32_t* error) override {
    DWORD code = 0;
    DWORD size = sizeof code;
    if (!::HttpQueryInfoW(handle_.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code,
                          &size, nullptr)) {
      return Fail(error);
    }
    if (status) *status = code;
    return true;
  }

  // Returns the dialog's own result code unchanged, with the desktop window as parent or no parent
  // at all.
  uint32_t AskProxyCredentials(bool overDesktop) override {
    return ::InternetErrorDlg(overDesktop ? ::GetDesktopWindow() : nullptr, handle_.get(),
                              ERROR_INTERNET_INCORRECT_PASSWORD, kCredentialDialogFlags, nullptr);
  }

  bool QueryProxyUserName(char16_t* buffer, std::size_t capacity, uint32_t* error) override {
    return QueryText(INTERNET_OPTION_PROXY_USERNAME, buffer, capacity, error);
  }

  bool QueryProxyPassword(char16_t* buffer, std::size_t capacity, uint32_t* error) override {
    return QueryText(INTERNET_OPTION_PROXY_PASSWORD, buffer, capacity, error);
  }

  // The first query passes no buffer to learn the size in bytes; if that query succeeds, there are
  // no headers.
  bool RawHeaders(std::u16string& headers, uint32_t* error) override {
    DWORD bytes = 0;
    if (::HttpQueryInfoW(handle_.get(), HTTP_QUERY_RAW_HEADERS, nullptr, &bytes, nullptr)) {
      headers.clear();
      return true;
    }
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return Fail(error);
    // Two spare characters beyond the reported size leave room for terminators; for example, 100
    // bytes reported gives 52 characters, offered as 104 bytes.
    std::u16string buffer(bytes / sizeof(char16_t) + 2, u'\0');
    bytes = static_cast<DWORD>(buffer.size() * sizeof(char16_t));
    if (!::HttpQueryInfoW(handle_.get(), HTTP_QUERY_RAW_HEADERS, buffer.data(), &bytes, nullptr)) {
      return Fail(error);
    }
    // bytes now holds what was written, so the string is cut to that before trailing NULs are
    // stripped.
    buffer.resize(bytes / sizeof(char16_t));
    // The same form as elsewhere: each line followed by one NUL, no empty entry at the end.
    while (!buffer.empty() && buffer.back() == u'\0')
      buffer.pop_back();
    // For example, "a\0b\0\0\0" is stripped to "a\0b" and then ends as "a\0b\0"; headers that were
    // all NULs stay empty.
    if (!buffer.empty()) buffer += u'\0';
    headers = std::move(buffer);
    return true;
  }

  // Counts every byte of the current reply across calls; once the total passes kMaxHttpReplyBytes,
  // the call reports zero bytes and fails, even though WinINet has already written the chunk into
  // buffer.
  bool Read(void* buffer, uint32_t size, uint32_t* read, uint32_t* error) override {
    DWORD got = 0;
    if (!::InternetReadFile(handle_.get(), buffer, size, &got)) return Fail(error);
    // WinINet streams the reply; the same cap as elsewhere keeps it from filling memory.
    replyBytes_ += got;
    if (replyBytes_ > kMaxHttpReplyBytes) {
      if (read) *read = 0;
      return SetError(error, ERROR_INTERNET_INTERNAL_ERROR);
    }
    if (read) *read = got;
    return true;
  }

  // Starts a POST whose body follows through Write; dwBufferTotal announces the body's full length
  // up front.
  bool BeginPost(const char16_t* headers, uint32_t bodyLength, uint32_t* error) override {
    INTERNET_BUFFERSW buffers{};
    buffers.dwStructSize = sizeof buffers;
    buffers.lpcszHeader = headers ? Wide(headers) : nullptr;
    buffers.dwHeadersLength = static_cast<DWORD>(WideLength(headers));
    buffers.dwBufferTotal = bodyLength;
    return ::HttpSendRequestExW(handle_.get(), &buffers, nullptr, 0, 0) ? true : Fail(error);
  }

  // A short write counts as a failure, since the caller has no way to send the rest.
  bool Write(const void* body, uint32_t size, uint32_t* error) override {
    DWORD written = 0;
    if (!::InternetWriteFile(handle_.get(), body, size, &written)) return Fail(error);
    if (written != size) return SetError(error, ERROR_INTERNET_INTERNAL_ERROR);
    return true;
  }

  // Ends the POST so the reply can be read; the reply count restarts here, as in SendProbe.
  bool EndPost(uint32_t* error) override {
    replyBytes_ = 0;
    return ::HttpEndRequestW(handle_.get(), nullptr, 0, 0) ? true : Fail(error);
  }

  bool Close(uint32_t* error) override { return handle_.Close(error); }

 private:
  // A text option of the request, cut to the caller's capacity.
  bool QueryText(DWORD option, char16_t* buffer, std::size_t capacity, uint32_t* error) {
    // Both a null buffer and a zero capacity are refused with ERROR_INVALID_PARAMETER before
    // WinINet is asked.
    if (!buffer || capacity == 0) return SetError(error, ERROR_INVALID_PARAMETER);
    // First tries a buffer of the caller's capacity; if WinINet needs more, bytes then holds the
    // required size and the option is fetched again into a buffer one character longer than that.
    std::u16string text(capacity, u'\0');
    DWORD bytes = static_cast<DWORD>(text.size() * sizeof(char16_t));
    if (!::InternetQueryOptionW(handle_.get(), option, text.data(), &bytes)) {
      if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return Fail(error);
      text.assign(bytes / sizeof(char16_t) + 1, u'\0');
      bytes = static_cast<DWORD>(text.size() * sizeof(char16_t));
      if (!::InternetQueryOptionW(handle_.get(), option, text.data(), &bytes)) return Fail(error);
    }
    // Going through c_str stops the view at the first NUL, so the unused tail of the buffer is not
    // copied.
    CopyCut(buffer, capacity, std::u16string_view(text.c_str()));
    return true;
  }

  InternetHandle handle_;
  // Bytes read of the current reply; reset by SendProbe and EndPost.
  std::size_t replyBytes_ = 0;
};

class WinInetConnection final : public HttpConnection {
 public:
  explicit WinInetConnection(HINTERNET handle) : handle_(handle) {}

  std::unique_ptr<HttpRequest> OpenRequest(const char16_t* path, bool secure,
                                           uint32_t* error) override {
    // The path is checked before WinINet sees it; a null path is checked as empty text.
    if (!IsHttpPathText(path ? std::u16string_view(path) : u"")) {
      SetError(error, kHttpInvalidUrl);
      return nullptr;
    }
    // INTERNET_FLAG_SECURE is added only for secure requests and makes the request use TLS.
    const DWORD flags = kRequestFlags | (secure ? INTERNET_FLAG_SECURE : 0);
    // Every request opened here is a POST; the new request object owns the handle.
    HINTERNET request =
        ::HttpOpenRequestW(handle_.get(), L"POST", Wide(path), nullptr, nullptr, nullptr, flags, 0);
    if (!request) {
      Fail(error);
      return nullptr;
    }
    return std::make_unique<WinInetRequest>(request);
  }

  bool Close(uint32_t* error) override { return handle_.Close(error); }

 private:
  InternetHandle handle_;
};

class WinInetSession final : public HttpSession {
 public:
  explicit WinInetSession(HINTERNET handle) : handle_(handle) {}

  std::unique_ptr<HttpConnection> Connect(const char16_t* host, uint16_t port,
                                          uint32_t* error) override {
    // The host is checked before any connection is made; a null host is checked as empty text.
    if (!IsHttpHostText(host ? std::u16string_view(host) : u"")) {
      SetError(error, kHttpInvalidUrl);
      return nullptr;
    }
    // Opens an HTTP connection to the host and port as given, with no user name or password.
    HINTERNET connection = ::InternetConnectW(handle_.get(), Wide(host), port, nullptr, nullptr,
                                              INTERNET_SERVICE_HTTP, 0, 0);
    if (!connection) {
      Fail(error);
      return nullptr;
    }
    return std::make_unique<WinInetConnection>(connection);
  }

  bool Close(uint32_t* error) override { return handle_.Close(error); }

 private:
  InternetHandle handle_;
};

}  // namespace

// A proxy that is named is used as given; without one, the system's configured proxy settings
// apply.
std::unique_ptr<HttpSession> HttpSession::Open(const char16_t* agent, const char16_t* proxy,
                                               const char16_t* /*proxyUser*/,
                                               const char16_t* /*proxyPassword*/, uint32_t* error) {
  // The credentials come from WinINet's own dialog here, never from the caller.
  HINTERNET session =
      proxy ? ::InternetOpenW(Wide(agent), INTERNET_OPEN_TYPE_PROXY, Wide(proxy), nullptr, 0)
            : ::InternetOpenW(Wide(agent), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (!session) {
    Fail(error);
    return nullptr;
  }
  return std::make_unique<WinInetSession>(session);
}

}  // namespace korvex::platform
