// The HTTP exchange through libcurl: one easy handle per request, so that the probe and the real
// POST share its connection. Each transfer runs to its end inside the step that starts it (the
// probe, EndPost) and its reply is kept in memory, bounded, for the steps that read it.
#include "platform/http.h"

#include <curl/curl.h>

#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"
#include "platform/http_target.h"
#include "platform/posix/crypto_library.h"

namespace korvex::platform {

namespace {

// WinINet's numbers for what libcurl reports, so that the caller sees one set on every target.
constexpr uint32_t kTimeout = 12002;               // ERROR_INTERNET_TIMEOUT
constexpr uint32_t kInternalError = 12004;         // ERROR_INTERNET_INTERNAL_ERROR
constexpr uint32_t kUnrecognizedScheme = 12006;    // ERROR_INTERNET_UNRECOGNIZED_SCHEME
constexpr uint32_t kIncorrectHandleState = 12019;  // ERROR_INTERNET_INCORRECT_HANDLE_STATE
constexpr uint32_t kCannotConnect = 12029;         // ERROR_INTERNET_CANNOT_CONNECT
constexpr uint32_t kConnectionAborted = 12030;     // ERROR_INTERNET_CONNECTION_ABORTED
constexpr uint32_t kConnectionReset = 12031;       // ERROR_INTERNET_CONNECTION_RESET
constexpr uint32_t kInvalidCa = 12045;             // ERROR_INTERNET_INVALID_CA
constexpr uint32_t kInvalidHeader = 12153;         // ERROR_HTTP_INVALID_HEADER
constexpr uint32_t kRedirectFailed = 12156;        // ERROR_HTTP_REDIRECT_FAILED
constexpr uint32_t kSecurityChannel = 12157;       // ERROR_INTERNET_SECURITY_CHANNEL_ERROR
constexpr uint32_t kInvalidHandle = 6;             // ERROR_INVALID_HANDLE
constexpr uint32_t kInvalidParameter = 87;         // ERROR_INVALID_PARAMETER

// WinINet's default time-outs: a minute to connect, 30 s without a byte either way. The overall
// cap keeps a server that drips bytes from holding the calling thread for ever.
constexpr long kConnectTimeoutSeconds = 60;
constexpr long kStallSeconds = 30;
constexpr long kTransferTimeoutSeconds = 300;

uint32_t MapCurlError(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return kHttpNameNotResolved;
    case CURLE_COULDNT_CONNECT:
      return kCannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
      return kTimeout;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
      return kConnectionAborted;
    case CURLE_SEND_ERROR:
      return kConnectionReset;
    case CURLE_PEER_FAILED_VERIFICATION:
      return kInvalidCa;
    case CURLE_SSL_CONNECT_ERROR:
      return kSecurityChannel;
    case CURLE_URL_MALFORMAT:
      return kHttpInvalidUrl;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return kUnrecognizedScheme;
    case CURLE_TOO_MANY_REDIRECTS:
      return kRedirectFailed;
    default:
      return kInternalError;
  }
}

bool SetError(uint32_t* error, uint32_t value) {
  if (error) *error = value;
  return false;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = text[i];
    char b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// The header line's name, when the line is "Name: value" or "Name:value".
std::string_view HeaderName(std::string_view line) {
  const std::size_t colon = line.find(':');
  return colon == std::string_view::npos ? std::string_view{} : line.substr(0, colon);
}

std::string_view HeaderValue(std::string_view line) {
  std::string_view value = line.substr(line.find(':') + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
    value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
    value.remove_suffix(1);
  return value;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && StartsWithNoCase(a, b);
}

// A header line the request may carry: a name of visible characters, a colon, and a value
// without control characters (tabs aside), so that no line can smuggle in another.
bool IsHeaderLine(std::string_view line) {
  const std::string_view name = HeaderName(line);
  if (name.empty()) return false;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F) return false;
  }
  for (const char c : line.substr(name.size() + 1)) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u == 0x7F) return false;
  }
  return true;
}

// The proxy for a request from WinINet's proxy text: "server", or a list of "scheme=server"
// and plain entries separated by spaces or semicolons. Empty when no entry applies: the request
// then goes direct, as WinINet sends it.
std::string ProxyFor(std::string_view text, bool secure) {
  const std::string_view wanted = secure ? "https=" : "http=";
  std::string_view plain;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of(" ;", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view entry = text.substr(start, end - start);
    start = end + 1;
    if (entry.empty()) continue;
    if (StartsWithNoCase(entry, wanted)) return std::string(entry.substr(wanted.size()));
    if (entry.find('=') == std::string_view::npos && plain.empty()) plain = entry;
  }
  return std::string(plain);
}

bool GlobalInit() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] {
    PrepareCryptoLibrary();
    result = curl_global_init(CURL_GLOBAL_DEFAULT);
  });
  return result == CURLE_OK;
}

struct SessionSettings {
  std::string agent;
  bool explicitProxy = false;
  std::string proxy;  // WinINet's proxy text, in UTF-8
  std::u16string proxyUser;
  std::u16string proxyPassword;
};

// One slist, freed with its owner.
class HeaderList {
 public:
  HeaderList() = default;
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  ~HeaderList() { curl_slist_free_all(list_); }

  bool Add(const std::string& line) {
    curl_slist* grown = curl_slist_append(list_, line.c_str());
    if (!grown) return false;
    list_ = grown;
    return true;
  }
  curl_slist* get() const { return list_; }
  void Reset() {
    curl_slist_free_all(list_);
    list_ = nullptr;
  }

 private:
  curl_slist* list_ = nullptr;
};

class CurlRequest final : public HttpRequest {
 public:
  CurlRequest(CURL* curl, const SessionSettings& settings) : curl_(curl), settings_(settings) {}
  ~CurlRequest() override {
    if (curl_) curl_easy_cleanup(curl_);
  }

  // The options every transfer of the request shares.
  CURLcode Configure(const std::string& url, bool secure) {
    CURLcode code = CURLE_OK;
    const auto set = [&](CURLoption option, auto value) {
      if (code == CURLE_OK) code = curl_easy_setopt(curl_, option, value);
    };
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // A library inside a host process must not raise or catch signals.
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    set(CURLOPT_TIMEOUT, kTransferTimeoutSeconds);
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings_.agent.empty()) set(CURLOPT_USERAGENT, settings_.agent.c_str());
    if (settings_.explicitProxy) {
      proxy_ = ProxyFor(settings_.proxy, secure);
      // An empty proxy sends the request direct; an empty bypass list keeps the environment's
      // no_proxy from overriding the proxy given, as WinINet ignores it.
      set(CURLOPT_PROXY, proxy_.c_str());
      set(CURLOPT_NOPROXY, "");
    }
    set(CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_ANY));
    set(CURLOPT_HEADERFUNCTION, &CurlRequest::OnHeader);
    set(CURLOPT_HEADERDATA, static_cast<void*>(this));
    set(CURLOPT_WRITEFUNCTION, &CurlRequest::OnBody);
    set(CURLOPT_WRITEDATA, static_cast<void*>(this));
    return code;
  }

  bool SendProbe(uint32_t* error) override {
    if (!curl_) return SetError(error, kInvalidHandle);
    posting_ = false;
    // Only the agent beside what HTTP needs: curl's own Accept and form Content-Type go.
    headers_.Reset();
    if (!headers_.Add("Accept:") || !headers_.Add("Content-Type:") || !headers_.Add("Expect:")) {
      return SetError(error, kInternalError);
    }
    static const char kEmpty[] = "";
    CURLcode code = curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_.get());
    if (code == CURLE_OK) code = curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, 0L);
    if (code == CURLE_OK) code = curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, kEmpty);
    if (code != CURLE_OK) return SetError(error, MapCurlError(code));
    return Perform(error);
  }

  bool QueryStatusCode(uint32_t* status, uint32_t* error) override {
    if (!curl_) return SetError(error, kInvalidHandle);
    if (!haveReply_) return SetError(error, kIncorrectHandleState);
    if (proxyTunnelStatus_ != 0) {
      if (status) *status = proxyTunnelStatus_;
      return true;
    }
    long code = 0;
    if (curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK) {
      return SetError(error, kInternalError);
    }
    if (status) *status = static_cast<uint32_t>(code);
    return true;
  }

  uint32_t AskProxyCredentials(bool /*overDesktop*/) override {
    if (!curl_ || triedCredentials_ || settings_.proxyUser.empty()) return kHttpCancelled;
    triedCredentials_ = true;
    const std::string user = Utf16ToUtf8(settings_.proxyUser);
    const std::string password = Utf16ToUtf8(settings_.proxyPassword);
    if (curl_easy_setopt(curl_, CURLOPT_PROXYUSERNAME, user.c_str()) != CURLE_OK ||
        curl_easy_setopt(curl_, CURLOPT_PROXYPASSWORD, password.c_str()) != CURLE_OK) {
      return kHttpCancelled;
    }
    proxyUserSet_ = settings_.proxyUser;
    proxyPasswordSet_ = settings_.proxyPassword;
    return kHttpForceRetry;
  }

  bool QueryProxyUserName(char16_t* buffer, std::size_t capacity, uint32_t* error) override {
    return CopyOut(proxyUserSet_, buffer, capacity, error);
  }

  bool QueryProxyPassword(char16_t* buffer, std::size_t capacity, uint32_t* error) override {
    return CopyOut(proxyPasswordSet_, buffer, capacity, error);
  }

  bool RawHeaders(std::u16string& headers, uint32_t* error) override {
    if (!curl_) return SetError(error, kInvalidHandle);
    if (!haveReply_) return SetError(error, kIncorrectHandleState);
    headers.clear();
    for (const std::string& line : replyHeaders_) {
      headers += Utf8ToUtf16(line);
      headers += u'\0';
    }
    return true;
  }

  bool Read(void* buffer, uint32_t size, uint32_t* read, uint32_t* error) override {
    if (!curl_) return SetError(error, kInvalidHandle);
    if (!haveReply_) return SetError(error, kIncorrectHandleState);
    if (!read || (size > 0 && !buffer)) return SetError(error, kInvalidParameter);
    const std::size_t left = replyBody_.size() - readOffset_;
    const std::size_t count = left < size ? left : size;
    if (count > 0) std::memcpy(buffer, replyBody_.data() + readOffset_, count);
    readOffset_ += count;
    *read = static_cast<uint32_t>(count);
    return true;
  }

  bool BeginPost(const char16_t* headers, uint32_t bodyLength, uint32_t* error) override {
    if (!curl_) return SetError(error, kInvalidHandle);
    headerLines_.clear();
    body_.clear();
    const std::string text = Utf16ToUtf8(headers ? std::u16string_view(headers) : u"");
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      start = end + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // WinINet (as Wine has it) leaves out a line that is no header and sends the rest.
      if (line.empty() || !IsHeaderLine(line)) continue;
      headerLines_.push_back(std::move(line));
    }
    declaredLength_ = bodyLength;
    posting_ = true;
    return true;
  }

  bool Write(const void* body, uint32_t size, uint32_t* error) override {
    if (!curl_) return SetError(error, kInvalidHandle);
    if (!posting_) return SetError(error, kIncorrectHandleState);
    if (size > 0 && !body) return SetError(error, kInvalidParameter);
    // More than announced would not fit the Content-Length the server is told.
    if (size > declaredLength_ - body_.size()) return SetError(error, kInternalError);
    body_.append(static_cast<const char*>(body), size);
    return true;
  }

  bool EndPost(uint32_t* error) override {
    if (!curl_) return SetError(error, kInvalidHandle);
    if (!posting_) return SetError(error, kIncorrectHandleState);
    posting_ = false;
    if (body_.size() != declaredLength_) return SetError(error, kInternalError);

    // The caller's lines as given. A Content-Length that is not the body's size is left out for
    // curl to send the right one; curl adds no Accept, form Content-Type or Expect of its own.
    bool hasAccept = false;
    bool hasContentType = false;
    headers_.Reset();
    for (const std::string& line : headerLines_) {
      const std::string_view name = HeaderName(line);
      if (SameName(name, "Content-Length") && HeaderValue(line) != std::to_string(body_.size())) {
        continue;
      }
      hasAccept = hasAccept || SameName(name, "Accept");
      hasContentType = hasContentType || SameName(name, "Content-Type");
      if (!headers_.Add(line)) return SetError(error, kInternalError);
    }
    if ((!hasAccept && !headers_.Add("Accept:")) ||
        (!hasContentType && !headers_.Add("Content-Type:")) || !headers_.Add("Expect:")) {
      return SetError(error, kInternalError);
    }
    CURLcode code = curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_.get());
    if (code == CURLE_OK) {
      code = curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE,
                              static_cast<curl_off_t>(body_.size()));
    }
    if (code == CURLE_OK) code = curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body_.data());
    if (code != CURLE_OK) return SetError(error, MapCurlError(code));
    return Perform(error);
  }

  bool Close(uint32_t* error) override {
    if (!curl_) return SetError(error, kInvalidHandle);
    curl_easy_cleanup(curl_);
    curl_ = nullptr;
    return true;
  }

 private:
  bool Perform(uint32_t* error) {
    ClearReply();
    const CURLcode code = curl_easy_perform(curl_);
    if (code == CURLE_OK) {
      haveReply_ = true;
      return true;
    }
    // A proxy that refuses the tunnel for HTTPS with 407 is an answer, as WinINet reports it:
    // the status of the request, with the proxy's headers.
    long tunnel = 0;
    if (!overflow_ && curl_easy_getinfo(curl_, CURLINFO_HTTP_CONNECTCODE, &tunnel) == CURLE_OK &&
        tunnel == 407) {
      haveReply_ = true;
      proxyTunnelStatus_ = 407;
      replyBody_.clear();
      return true;
    }
    const uint32_t mapped = overflow_ ? kInternalError : MapCurlError(code);
    ClearReply();
    return SetError(error, mapped);
  }

  void ClearReply() {
    haveReply_ = false;
    proxyTunnelStatus_ = 0;
    replyHeaders_.clear();
    replyBody_.clear();
    readOffset_ = 0;
    headerBytes_ = 0;
    bodyBytes_ = 0;
    overflow_ = false;
  }

  // Counts bytes of the transfer against the cap; false once it is exceeded. Headers and body
  // count apart, so that a body of exactly the cap passes as WinINet's stream does.
  bool Take(std::size_t& counter, std::size_t bytes) {
    if (bytes > kMaxHttpReplyBytes - counter) {
      overflow_ = true;
      return false;
    }
    counter += bytes;
    return true;
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* context) {
    auto* self = static_cast<CurlRequest*>(context);
    const std::size_t bytes = size * count;
    if (!self->Take(self->headerBytes_, bytes)) return 0;
    std::string_view line(data, bytes);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
      line.remove_suffix(1);
    if (line.empty()) return bytes;
    // A status line starts a new reply (after 100 Continue, a proxy's CONNECT answer or an
    // authentication round): only the last one's headers and body count.
    if (line.substr(0, 5) == "HTTP/") {
      self->replyHeaders_.clear();
      self->replyBody_.clear();
    }
    self->replyHeaders_.emplace_back(line);
    return bytes;
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* context) {
    auto* self = static_cast<CurlRequest*>(context);
    const std::size_t bytes = size * count;
    if (!self->Take(self->bodyBytes_, bytes)) return CURL_WRITEFUNC_ERROR;
    self->replyBody_.append(data, bytes);
    return bytes;
  }

  bool CopyOut(const std::u16string& value, char16_t* buffer, std::size_t capacity,
               uint32_t* error) const {
    if (!curl_) return SetError(error, kInvalidHandle);
    if (!buffer || capacity == 0) return SetError(error, kInvalidParameter);
    CopyCut(buffer, capacity, value);
    return true;
  }

  CURL* curl_;
  SessionSettings settings_;
  std::string proxy_;
  HeaderList headers_;

  bool triedCredentials_ = false;
  std::u16string proxyUserSet_;
  std::u16string proxyPasswordSet_;

  // The real POST being assembled.
  bool posting_ = false;
  std::vector<std::string> headerLines_;
  uint32_t declaredLength_ = 0;
  std::string body_;

  // The last reply.
  bool haveReply_ = false;
  uint32_t proxyTunnelStatus_ = 0;
  std::vector<std::string> replyHeaders_;
  std::string replyBody_;
  std::size_t readOffset_ = 0;
  std::size_t headerBytes_ = 0;
  std::size_t bodyBytes_ = 0;
  bool overflow_ = false;
};

// Like a WinINet handle: of no use once closed, and closed once.
class Closable {
 protected:
  bool Usable(uint32_t* error) const { return !closed_ || SetError(error, kInvalidHandle); }
  bool CloseOnce(uint32_t* error) {
    if (closed_) return SetError(error, kInvalidHandle);
    closed_ = true;
    return true;
  }

 private:
  bool closed_ = false;
};

class CurlConnection final : public HttpConnection, private Closable {
 public:
  CurlConnection(const SessionSettings& settings, std::string host, uint16_t port)
      : settings_(settings), host_(std::move(host)), port_(port) {}

  std::unique_ptr<HttpRequest> OpenRequest(const char16_t* path, bool secure,
                                           uint32_t* error) override {
    if (!Usable(error)) return nullptr;
    const std::u16string_view pathText = path ? std::u16string_view(path) : u"";
    if (!IsHttpPathText(pathText)) {
      SetError(error, kHttpInvalidUrl);
      return nullptr;
    }
    // Port 0 is WinINet's "default port of the service".
    const uint16_t port = port_ != 0 ? port_ : (secure ? 443 : 80);
    const std::string url = std::string(secure ? "https" : "http") + "://" + host_ + ":" +
                            std::to_string(port) + Utf16ToUtf8(pathText);
    CURL* curl = curl_easy_init();
    if (!curl) {
      SetError(error, kInternalError);
      return nullptr;
    }
    auto request = std::make_unique<CurlRequest>(curl, settings_);
    if (const CURLcode code = request->Configure(url, secure); code != CURLE_OK) {
      SetError(error, MapCurlError(code));
      return nullptr;
    }
    return request;
  }

  bool Close(uint32_t* error) override { return CloseOnce(error); }

 private:
  SessionSettings settings_;
  std::string host_;
  uint16_t port_;
};

class CurlSession final : public HttpSession, private Closable {
 public:
  explicit CurlSession(SessionSettings settings) : settings_(std::move(settings)) {}

  std::unique_ptr<HttpConnection> Connect(const char16_t* host, uint16_t port,
                                          uint32_t* error) override {
    if (!Usable(error)) return nullptr;
    const std::u16string_view hostText = host ? std::u16string_view(host) : u"";
    if (!IsHttpHostText(hostText)) {
      SetError(error, kHttpInvalidUrl);
      return nullptr;
    }
    return std::make_unique<CurlConnection>(settings_, Utf16ToUtf8(hostText), port);
  }

  bool Close(uint32_t* error) override { return CloseOnce(error); }

 private:
  SessionSettings settings_;
};

}  // namespace

std::unique_ptr<HttpSession> HttpSession::Open(const char16_t* agent, const char16_t* proxy,
                                               const char16_t* proxyUser,
                                               const char16_t* proxyPassword, uint32_t* error) {
  if (!GlobalInit()) {
    SetError(error, kInternalError);
    return nullptr;
  }
  SessionSettings settings;
  settings.agent = Utf16ToUtf8(agent ? std::u16string_view(agent) : u"");
  settings.explicitProxy = proxy != nullptr && *proxy != u'\0';
  if (settings.explicitProxy) settings.proxy = Utf16ToUtf8(proxy);
  settings.proxyUser = proxyUser ? proxyUser : u"";
  settings.proxyPassword = proxyPassword ? proxyPassword : u"";
  return std::make_unique<CurlSession>(std::move(settings));
}

}  // namespace korvex::platform
