/*
 * Runs one web-service POST from start to finish. PostData reads the product's proxy and SSL
 * settings and passes them to Transmit. Transmit splits the port off the server name, opens a
 * session, a connection and a request, then sends an empty probe (CheckPostRequest) that can loop
 * through a proxy-credential dialog. Only once the probe passes does internetSend post the headers
 * and body, after which ReadResponse gathers the reply line by line through InternetGetNextLine
 * and refillBuffer. Proxy credentials are shared by the whole process under one mutex: the first
 * HttpPost fills them, and a dialog can overwrite them. Each failing step records its error
 * through Failed for LastError.
 */
#include "webservice/http_post.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "base/checked_format.h"
#include "base/integer_text.h"
#include "base/no_destructor.h"
#include "base/status_codes.h"
#include "base/text.h"
#include "config/connection_settings.h"
#include "logging/log.h"
#include "platform/http.h"
#include "platform/services.h"
#include "webservice/http_post_testing.h"
#include "webservice/parent_window.h"

namespace korvex {
namespace {

// Both credential buffers hold this many char16_t each, and the same capacity bounds what
// getProxyValues asks the request for.
constexpr std::size_t kCredentialCapacity = 128;
constexpr std::size_t kHeaderCapacity = 1024;
constexpr std::size_t kLineBufferSize = 1024;
// The probe's leftover reply is read and discarded in chunks of this many bytes.
constexpr uint32_t kProbeDrainChunk = 100;
// A probe that keeps ending in a credential retry is sent at most this many times.
constexpr int kProbeAttempts = 5;
constexpr int32_t kStatusFailure = LC_E_FAILURE;
constexpr uint32_t kFirewallRejected = 10022;  // WSAEINVAL
constexpr uint32_t kFileNotFound = 2;

// The proxy's credentials, read from the settings by the first transport of the process and
// rewritten by what the request reports after a credential dialog. Never logged.
struct ProxyCredentials {
  // Guards every read and write of the fields below; the constructor, Transmit's session opening,
  // getProxyValues and the test reset all take it.
  std::mutex lock;
  // Set once the settings have been read, so later HttpPost objects skip the settings and keep any
  // values a dialog supplied.
  bool initialised = false;
  char16_t user[kCredentialCapacity] = {};
  char16_t password[kCredentialCapacity] = {};
};

// One instance for the whole process, never destroyed, reached by every transport on every thread.
ProxyCredentials& Credentials() {
  static NoDestructor<ProxyCredentials> credentials;
  return *credentials;
}

// Logs only whether a secret is set: a non-empty password shows as "Something", an empty one as
// "Blank".
const char16_t* SomethingOrBlank(const char16_t* secret) {
  return secret[0] != u'\0' ? u"Something" : u"Blank";
}

// "8080" and nothing else: a port must be a decimal number from 1 to 65535, so that a server
// text with stray characters fails instead of reaching another port.
bool ParsePort(std::u16string_view text, uint16_t& port) {
  // More than five characters cannot be a number up to 65535, so longer text is refused before it
  // is read.
  if (text.size() > 5) return false;
  const std::optional<uint32_t> value = ReadWholeDecimal<uint32_t>(text);
  // For example, "8443" gives 8443, while "0" and "65536" are refused and leave `port` unchanged.
  if (!value || *value == 0 || *value > 65535) return false;
  port = static_cast<uint16_t>(*value);
  return true;
}

}  // namespace

// Only the first instance in the process (or the first after the test reset) loads credentials.
// When the settings of product 0 ask for proxy authentication, it takes the stored user name and
// password, emptying each one that cannot be read. Otherwise both stay empty.
HttpPost::HttpPost() {
  ProxyCredentials& credentials = Credentials();
  std::lock_guard<std::mutex> guard(credentials.lock);
  if (credentials.initialised) return;
  std::u16string user;
  std::u16string password;
  uint32_t needsAuth = 0;
  if (ReadProxyNeedsAuth(&needsAuth, 0) == kOk && needsAuth != 0) {
    if (ReadProxyUserName(user, 0) != kOk) user.clear();
    if (ReadProxyPassword(password, 0) != kOk) password.clear();
  }
  CopyCut(credentials.user, user);
  CopyCut(credentials.password, password);
  log::Trace(u"Initialized proxy user name to '%s'",
             static_cast<const char16_t*>(credentials.user));
  log::Trace(u"Initialized proxy password to '%s'", SomethingOrBlank(credentials.password));
  // Marked last and still under the lock, so a concurrent constructor waits here and then returns
  // at the check above.
  credentials.initialised = true;
}

// The settings of `product` choose the transport. A proxy is used only when its use is switched on
// and a name is set; otherwise null is passed so the system's settings apply. SSL is used only
// when switched on.
int32_t PostData(std::string& reply, const char16_t* server, const char16_t* path,
                 std::string_view body, const char16_t* extraHeaders, int32_t product) {
  log::Trace(u"Starting post data");
  HttpPost post;

  uint32_t useProxy = 0;
  std::u16string proxy;
  const bool haveProxy = ReadUseProxy(&useProxy, product) == kOk && useProxy != 0 &&
                         ReadProxyName(proxy, product) == kOk && !proxy.empty();
  log::Info(u"Proxy: '%s'", haveProxy ? proxy.c_str() : u"None");

  uint32_t ssl = 0;
  const bool useSsl = ReadUseSSL(&ssl, product) == kOk && ssl != 0;
  log::Trace(u"About to post data");

  const int32_t result = post.Transmit(reply, server, path, body, extraHeaders,
                                       haveProxy ? proxy.c_str() : nullptr, useSsl);
  // On failure, the step's error picks the result: a WinINet number is returned as itself, while
  // the firewall case and all others only add log lines and return Transmit's result.
  if (result != kOk) {
    const uint32_t error = post.LastError();
    if (error >= 12001 && error <= 12999) {
      log::Error(u"Internet error: %d", static_cast<int32_t>(error));
      log::Error(
          u"The WinINet error codes are listed in the platform vendor's knowledge-base "
          u"article 193625");
      return static_cast<int32_t>(error);
    }
    if (error == kFirewallRejected) {
      log::Error(u"Got error: %d", static_cast<int32_t>(error));
      log::Error(u"This could mean a local firewall rejected the request");
    }
  }
  log::Trace(u"Ending post data");
  return result;
}

// Each call starts with LastError cleared. The result is kOk, kTransportFailure, the probe's
// result, the send's result, or a request-close error number, which replaces any earlier result.
int32_t HttpPost::Transmit(std::string& reply, const char16_t* server, const char16_t* path,
                           std::string_view body, const char16_t* extraHeaders,
                           const char16_t* proxy, bool useSsl) {
  lastError_ = 0;
  std::u16string host(server ? server : u"");
  uint16_t port = useSsl ? 443 : 80;
  // Everything after the first colon is the port, so "host:8443" connects to host on 8443. Without
  // a colon the port is 443 with SSL and 80 without.
  if (const std::size_t colon = host.find(u':'); colon != std::u16string::npos) {
    if (!ParsePort(std::u16string_view(host).substr(colon + 1), port)) {
      log::Error(u"Bad port in server name '%s'", host);
      return kTransportFailure;
    }
    host.resize(colon);
  }
  // Cleared only once the server name has parsed; a bad port returns before this and leaves
  // `reply` as the caller passed it.
  reply.clear();
  const char16_t* pathText = path ? path : u"";
  log::Info(u"HttpPost::Transmit: '%s' '%s'", server ? server : u"", pathText);
  log::Info(u"url: '%s://%s:%d%s'", useSsl ? u"https" : u"http", host, int32_t{port}, pathText);

  if (proxy) log::Trace(u"Opening with supplied proxy");
  uint32_t error = 0;
  std::unique_ptr<platform::HttpSession> session;
  {
    ProxyCredentials& credentials = Credentials();
    // The lock is held while the session opens, so the session gets a matching user and password
    // even if getProxyValues on another thread is rewriting them.
    std::lock_guard<std::mutex> guard(credentials.lock);
    session = platform::CurrentServices().openHttpSession(kUserAgent, proxy, credentials.user,
                                                          credentials.password, &error);
  }
  if (!session) {
    Failed(error);
    log::Error(u"InternetOpen Failed (GLE %d)", static_cast<int32_t>(error));
    return kTransportFailure;
  }

  int32_t result = kOk;
  std::unique_ptr<platform::HttpConnection> connection =
      session->Connect(host.c_str(), port, &error);
  if (!connection) {
    Failed(error);
    log::Error(u"InternetConnect Failed (GLE %d)", static_cast<int32_t>(error));
    result = kTransportFailure;
  } else {
    log::Info(u"Opening request for POST");
    std::unique_ptr<platform::HttpRequest> request =
        connection->OpenRequest(pathText, useSsl, &error);
    log::Info(u"Opened POST request, hreq = %ld",
              static_cast<int32_t>(reinterpret_cast<uintptr_t>(request.get())));
    if (!request) {
      Failed(error);
      log::Error(u"Failed to open request handle (GLE %d)", static_cast<int32_t>(error));
      result = kTransportFailure;
    } else {
      // The probe runs on the same request before the body is sent. Any probe result other than
      // kOk skips the send and goes straight to closing.
      result = CheckPostRequest(*request);
      if (result == kOk) {
        const auto length = static_cast<uint32_t>(body.size());

        char16_t headers[kHeaderCapacity];
        // Content-Length is the body's byte count; for example, a 512-byte body gives
        // "Content-Length:512". Caller headers follow User-Agent within the 1024-character buffer.
        FormatTo(headers, kHeaderCapacity,
                 u"Content-Length:%d\nContent-Type: text/xml; charset=UTF-8\nUser-Agent: %s\n",
                 static_cast<int32_t>(length), kUserAgent);
        AppendCut(headers, kHeaderCapacity, extraHeaders ? extraHeaders : u"");
        const std::u16string headerText(headers);
        log::Info(u"headers(%d): %s", static_cast<int32_t>(headerText.size()), headerText);

        // Headers are logged after the send whatever it returned, and the reply is read only after
        // a successful send.
        const int32_t sent = internetSend(*request, headerText, body.data(), length);
        DumpHeaders(*request);
        result = sent == kOk ? ReadResponse(*request, reply) : sent;
      }
      // Handles close in reverse order of opening: request, connection, session. Only a failed
      // request close changes the result, to its error number; the other two failures are only
      // logged.
      if (!request->Close(&error)) {
        Failed(error);
        log::Error(u"Failed to close handle hRequest (GLE %d)", static_cast<int32_t>(error));
        result = static_cast<int32_t>(error);
      }
    }
    if (!connection->Close(&error)) {
      log::Error(u"Failed to close Request handle hiConnect (GLE %d)", static_cast<int32_t>(error));
    }
  }
  if (!session->Close(&error)) {
    log::Error(u"Failed to close Request handle hi (GLE %d)", static_cast<int32_t>(error));
  }
  return result;
}

// Sends empty probes until one is answered without a credential retry, at most kProbeAttempts
// times. A send failure ends the loop at once with kTransportFailure, or with the error number
// itself when the name did not resolve. Running out of attempts ends with kOk.
int32_t HttpPost::CheckPostRequest(platform::HttpRequest& request) {
  log::Info(u"CheckPostRequest");
  int32_t result = kOk;
  for (int attempt = 0; attempt < kProbeAttempts; ++attempt) {
    log::Info(u"CheckPostRequest retry #%d", attempt);
    uint32_t error = 0;
    if (!request.SendProbe(&error)) {
      Failed(error);
      result = kTransportFailure;
      log::Error(u"CheckPostRequest: HttpSendRequest Failed (GLE %d)", static_cast<int32_t>(error));
      if (error == kFileNotFound) {
        log::Error(
            u"In offline mode, HttpSendRequest returns ERROR_FILE_NOT_FOUND (2) if the "
            u"resource is not found in the Internet cache");
      }
      if (error == platform::kHttpNameNotResolved) {
        result = static_cast<int32_t>(error);
        log::Error(
            u"Could not resolve host name.  Possibly the network is down, or bad DNS, or "
            u"the host name is wrong, etc.");
      }
      break;
    }
    result = CheckReturnValueForProxy(request);
    // Only kHttpForceRetry sends the probe again; the status check returns it only after the
    // dialog asked for a retry and the new credentials were read.
    if (result != static_cast<int32_t>(platform::kHttpForceRetry)) break;
    result = kOk;
  }
  DumpHeaders(request);
  char drain[kProbeDrainChunk];
  uint32_t read = 0;
  uint32_t error = 0;
  // Reads and discards whatever the probe's reply holds, 100 bytes at a time, until a read fails
  // or returns nothing, before the same request carries the real POST.
  while (request.Read(drain, kProbeDrainChunk, &read, &error) && read > 0) {
  }
  // A failed status query surfaces as kTransportFailure, just like a failed send.
  return result == kStatusFailure ? kTransportFailure : result;
}

// Judges the probe's HTTP status. 200 and 500 pass (an empty post draws 500 from the service), and
// so does every status not listed. 407 shows the credential dialog, with a parent window when a
// host has set one. It returns kHttpForceRetry only when the dialog answers retry and the new
// credentials are read successfully; otherwise it passes.
int32_t HttpPost::CheckReturnValueForProxy(platform::HttpRequest& request) {
  log::Info(u"CheckReturnValueForProxy");
  uint32_t status = 0;
  uint32_t error = 0;
  if (!request.QueryStatusCode(&status, &error)) {
    Failed(error);
    log::Error(u"HttpQueryInfo failed (GLE %d)", static_cast<int32_t>(error));
    return kStatusFailure;
  }
  log::Info(u"HttpQueryInfo code is %d", static_cast<int32_t>(status));
  switch (status) {
    case 200:
      log::Info(u"CheckReturnValueForProxy okay");
      return kOk;
    case 500:
      log::Info(
          u"CheckReturnValueForProxy server error - This is expected when doing an empty "
          u"post to a web service.");
      return kOk;
    case 407: {
      log::Info(u"CheckReturnValueForProxy Trying to get Proxy info");
      const uint32_t answer = request.AskProxyCredentials(ParentWindow() != nullptr);
      log::Info(u"InternetErrorDlg returned %d", static_cast<int32_t>(answer));
      if (answer == platform::kHttpForceRetry && getProxyValues(request) == kOk) {
        return static_cast<int32_t>(platform::kHttpForceRetry);
      }
      return kOk;
    }
    default:
      return kOk;
  }
}

// Copies the credentials the request now holds into the shared buffers under the lock, so later
// Transmit calls open their sessions with them. A failed user-name read still goes on to the
// password, but a failed password read returns kStatusFailure at once. Either failure records its
// error, and the password is logged only as Something or Blank.
int32_t HttpPost::getProxyValues(platform::HttpRequest& request) {
  ProxyCredentials& credentials = Credentials();
  std::lock_guard<std::mutex> guard(credentials.lock);
  int32_t result = kOk;
  uint32_t error = 0;
  log::Info(u"getProxyValues: Attempting InternetQueryOption for PROXY username...");
  if (request.QueryProxyUserName(credentials.user, kCredentialCapacity, &error)) {
    log::Info(u"...is '%s'", static_cast<const char16_t*>(credentials.user));
  } else {
    Failed(error);
    log::Error(u"get of proxy name failed (GLE %d)", static_cast<int32_t>(error));
    result = kStatusFailure;
  }
  log::Info(u"getProxyValues: Attempting InternetQueryOption for PROXY password...");
  if (request.QueryProxyPassword(credentials.password, kCredentialCapacity, &error)) {
    log::Info(u"...is '%s'", SomethingOrBlank(credentials.password));
  } else {
    Failed(error);
    log::Error(u"get of proxy password failed (GLE %d)", static_cast<int32_t>(error));
    return kStatusFailure;
  }
  return result;
}

// Posts in three steps: begin with the headers and the declared length, write the body, then end
// the request. A failed begin gives kTransportFailure. A failed write gives kBodyNotWritten
// without ending the request. A failed end returns its raw error number.
int32_t HttpPost::internetSend(platform::HttpRequest& request, const std::u16string& headers,
                               const char* body, uint32_t length) {
  log::Info(u"About to send request ex");
  log::Info(u"%S", body);
  uint32_t error = 0;
  if (!request.BeginPost(headers.c_str(), length, &error)) {
    Failed(error);
    log::Error(u"Error on HttpSendRequestEx  (GLE %d)", static_cast<int32_t>(error));
    return kTransportFailure;
  }
  int32_t result = kOk;
  if (!request.Write(body, length, &error)) {
    Failed(error);
    log::Error(u"Error on InternetWriteFile %lu", error);
    result = kBodyNotWritten;
  } else if (!request.EndPost(&error)) {
    Failed(error);
    log::Error(u"Error on HttpEndRequest %lu ", error);
    return static_cast<int32_t>(error);
  }
  log::Info(u"internetSend HttpEndRequest  OK %d", result == kOk ? 1 : 0);
  return result;
}

// Logs the reply headers one entry per line, but only when the logger has that severity enabled;
// otherwise the header query is skipped.
void HttpPost::DumpHeaders(platform::HttpRequest& request) {
  if (!LoggerUse()->IsSeverityEnabled(-4)) return;
  std::u16string headers;
  uint32_t error = 0;
  if (!request.RawHeaders(headers, &error)) {
    log::Debug(u"Unable to get header size  (GLE %d)", static_cast<int32_t>(error));
    return;
  }
  if (headers.empty()) {
    log::Debug(u"No headers");
    return;
  }
  // The headers arrive as entries, each ended by a NUL. Logging stops at the first empty entry
  // after the first, or at the end of the text; an empty first entry is shown as "<Buffer is
  // empty>".
  std::u16string_view rest(headers);
  bool first = true;
  while (!rest.empty()) {
    const std::size_t end = rest.find(u'\0');
    const std::u16string entry(rest.substr(0, end));
    if (entry.empty() && !first) break;
    log::Debug(u"HDR: %s", entry.empty() ? u"<Buffer is empty>" : entry.c_str());
    first = false;
    if (end == std::u16string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
}

// Builds the reply from successive lines with their LF bytes dropped, so "<a>", LF, "<b>" becomes
// "<a><b>". `pending` carries bytes already read but not yet returned from one call to the next.
// Returns kOk whatever was read; a read failure simply ends the text early.
int32_t HttpPost::ReadResponse(platform::HttpRequest& request, std::string& reply) {
  char pending[kLineBufferSize] = {};
  log::Info(u"The following was returned by the server:");
  std::string line;
  bool more = true;
  while (more) {
    more = InternetGetNextLine(line, pending, request);
    reply += line;
    if (reply.size() > platform::kMaxHttpReplyBytes) {
      // Far beyond any real answer: the rest is not read, and the cut text will not parse.
      log::Error(u"Reply longer than %d bytes; the rest is not read",
                 static_cast<int32_t>(platform::kMaxHttpReplyBytes));
      break;
    }
  }
  return kOk;
}

// Returns the next line of `pending` without its LF, refilling from the request only when no LF is
// buffered. The result stays true while more may follow: after a LF, or when a full buffer of 1023
// bytes held none, so a long line arrives in pieces.
bool HttpPost::InternetGetNextLine(std::string& line, char* pending,
                                   platform::HttpRequest& request) {
  line.clear();
  std::size_t length = std::strlen(pending);
  bool more = false;
  // With no LF buffered, a failed read ends the reply with an empty line.
  if (!std::memchr(pending, '\n', length) && length < kLineBufferSize &&
      !refillBuffer(pending, kLineBufferSize, request)) {
    log::Info(u"InternetGetNextLine (moreBytes=%S) %S", "FALSE", "");
    return false;
  }
  length = std::strlen(pending);
  // If nothing is buffered even after the read, the reply is finished, and the call returns false
  // with an empty line.
  if (length > 0) {
    if (char* lf = static_cast<char*>(std::memchr(pending, '\n', length))) {
      *lf = '\0';
      line.assign(pending);
      // Bytes after the LF move to the front of the buffer. For "ab", LF, "cd" (length 5, LF at
      // index 2), 5 - 2 - 1 = 2 bytes ("cd") remain, and "ab" is returned.
      const std::size_t rest = length - static_cast<std::size_t>(lf - pending) - 1;
      std::memmove(pending, lf + 1, rest);
      pending[rest] = '\0';
      more = true;
    } else {
      line.assign(pending);
      // Without a LF, the buffered text becomes the line and the buffer empties.
      more = length == kLineBufferSize - 1;
      pending[0] = '\0';
    }
  }
  log::Info(u"InternetGetNextLine (moreBytes=%S) %S", more ? "TRUE" : "FALSE", line.c_str());
  return more;
}

// Appends what the request gives after the buffered text, leaving one byte for the terminator;
// with 1000 bytes buffered in 1024, at most 23 are read. A failed read leaves the buffer as it was
// and returns false.
bool HttpPost::refillBuffer(char* buffer, std::size_t size, platform::HttpRequest& request) {
  const std::size_t length = std::strlen(buffer);
  uint32_t read = 0;
  uint32_t error = 0;
  if (!request.Read(buffer + length, static_cast<uint32_t>(size - length - 1), &read, &error)) {
    Failed(error);
    log::Error(u"InternetReadFile failed in refillBuffer GLE: %lu", error);
    return false;
  }
  buffer[length + read] = '\0';
  return true;
}

namespace testing {

// Clears the shared credentials and the loaded mark, so the next HttpPost reads the settings
// again.
void ResetProxyCredentials() {
  ProxyCredentials& credentials = Credentials();
  std::lock_guard<std::mutex> guard(credentials.lock);
  credentials.initialised = false;
  credentials.user[0] = u'\0';
  credentials.password[0] = u'\0';
}

}  // namespace testing
}  // namespace korvex
