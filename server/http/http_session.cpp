/*
 * Runs one client connection of the asynchronous front, plain or TLS, as a chain of callbacks on
 * the connection's executor: an optional handshake, the idle wait, head read and checks, body
 * read, the handler on a worker, the reply write, then either the next request or a graceful
 * close. Each callback holds a shared_ptr to the session, so the session lives while any operation
 * is pending; closed_ makes every late callback return at once. The registry gives Stop a weak
 * handle for BeginStop and ForceClose, which post onto the executor instead of touching state from
 * another thread. Each deadline is set on the lowest TCP layer and surfaces as
 * beast::error::timeout.
 */
#include "http/http_session.h"

#include <array>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <chrono>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "http/beast_exchange.h"
#include "http/framing.h"
#include "http/quoted_value.h"

namespace plexon {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;
using Clock = std::chrono::steady_clock;

// The first read of a request: enough for most heads at once.
constexpr std::size_t kFirstRead = 4096;
// What a closing connection reads and drops at most before it closes anyway.
constexpr std::size_t kLingerBytes = 1u << 20;
// Written raw, outside Beast's serializer, between the head and the body; being small and fixed,
// it gets only the base write deadline.
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

std::string_view View(beast::string_view text) {
  return {text.data(), text.size()};
}

// Any error of Beast's HTTP category matches, partial_message and end_of_stream among them, which
// is why the callers exclude those two separately.
bool IsParseError(const beast::error_code& error) {
  return error.category() == make_error_code(http::error::bad_target).category();
}

template <class Stream>
class HttpSession final : public SessionControl,
                          public std::enable_shared_from_this<HttpSession<Stream>> {
 public:
  // Chooses at compile time whether to handshake and whether closing is a TLS shutdown or a
  // half-close followed by draining.
  static constexpr bool kTls = std::is_same_v<Stream, TlsStream>;

  HttpSession(Stream stream, FrontContext& context, std::string remote, AddressQuota::Ticket ticket)
      : stream_(std::move(stream)),
        executor_(stream_.get_executor()),
        context_(context),
        limits_(context.limits),
        remote_(std::move(remote)),
        ticket_(std::move(ticket)) {}

  // id_ stays 0 when Start never ran, so a session that was never registered is not removed.
  ~HttpSession() override {
    if (id_ != 0) context_.registry.Remove(id_);
  }

  void Start(std::optional<HttpReply> refusal) {
    // weak_from_this needs the session owned by a shared_ptr already, which the make_shared in the
    // start functions ensures; registering before any I/O lets Stop reach the connection at once.
    id_ = context_.registry.Add(this->weak_from_this());
    // dispatch may run Begin inline when already on the executor; either way, all session state
    // changes on that one executor.
    asio::dispatch(executor_, [self = Self(), refusal = std::move(refusal)]() mutable {
      self->Begin(std::move(refusal));
    });
  }

  // Posted rather than run, because Stop calls this from another thread.
  void BeginStop() override {
    asio::post(executor_, [self = Self()] { self->OnStop(); });
  }

  void ForceClose() override {
    asio::post(executor_, [self = Self()] {
      // A session that already closed is not logged again, and CloseNow ignores the repeat.
      if (!self->closed_)
        self->Log(FrontLogLevel::kWarning, "closed at the shutdown deadline", 0, "");
      self->CloseNow();
    });
  }

 private:
  enum class Phase { kStarting, kIdle, kHead, kBody, kHandling, kWriting, kClosing };

  std::shared_ptr<HttpSession> Self() { return this->shared_from_this(); }
  beast::tcp_stream& Lowest() { return beast::get_lowest_layer(stream_); }
  bool Stopping() const { return context_.stopping; }

  void Log(FrontLogLevel level, std::string_view event, int status, std::string_view detail) {
    context_.Log(FrontLogEntry{level, event, remote_, method_, target_, status, detail});
  }

  void Begin(std::optional<HttpReply> refusal) {
    // A refusal handed in at accept is written at once and closes the connection; no request is
    // read.
    if (refusal) {
      WriteReply(std::move(*refusal), true);
      return;
    }
    if constexpr (kTls) {
      phase_ = Phase::kStarting;
      // The handshake shares the head deadline, so stalling in TLS setup is cut off like a stalled
      // head.
      Lowest().expires_after(limits_.headDeadline);
      stream_.async_handshake(
          asio::ssl::stream_base::server,
          [self = Self()](beast::error_code error) { self->OnHandshake(error); });
    } else {
      AwaitRequest();
    }
  }

  void OnHandshake(beast::error_code error) {
    if (closed_) return;
    if (error) {
      Log(FrontLogLevel::kInfo, "tls handshake failed", 0, error.message());
      CloseNow();
      return;
    }
    AwaitRequest();
  }

  void OnStop() {
    // A connection between requests has nothing to finish.
    if (phase_ == Phase::kIdle || phase_ == Phase::kStarting) CloseNow();
  }

  // Waits for the first byte of the next request under the idle timeout; the head deadline
  // starts only once it is in.
  void AwaitRequest() {
    if (closed_) return;
    // Clears the last request's parser and its logged method and target, so an entry logged while
    // idle carries no stale values.
    parser_.reset();
    method_.clear();
    target_.clear();
    // Checked after every reply, so a connection that was busy when Stop came closes after that
    // reply instead of waiting idle.
    if (Stopping()) {
      GracefulClose();
      return;
    }
    // A pipelined request already read.
    if (buffer_.size() > 0) {
      // No idle wait: the next head's bytes are already buffered.
      ReadHead();
      return;
    }
    phase_ = Phase::kIdle;
    Lowest().expires_after(limits_.idleTimeout);
    // Reads into the buffer's prepared space; the commit in OnFirstBytes makes the bytes visible
    // to the parser.
    stream_.async_read_some(buffer_.prepare(kFirstRead),
                            [self = Self()](beast::error_code error, std::size_t bytes) {
                              self->OnFirstBytes(error, bytes);
                            });
  }

  void OnFirstBytes(beast::error_code error, std::size_t bytes) {
    if (closed_) return;
    // An idle connection that times out or goes away ends quietly.
    if (error) {
      // Idle timeouts and disconnects get no reply and no log entry.
      CloseNow();
      return;
    }
    buffer_.commit(bytes);
    ReadHead();
  }

  void ReadHead() {
    phase_ = Phase::kHead;
    // What the last request set must not shape a refusal of this one.
    version_ = 11;
    headRequest_ = false;
    keepAlive_ = true;
    parser_.emplace();
    parser_->header_limit(limits_.maxHeadBytes);
    // The body's limit is set once the head is in and its path known.
    parser_->body_limit(boost::none);
    // Once, for the whole head: every read the head takes counts against the same deadline.
    Lowest().expires_after(limits_.headDeadline);
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = Self()](beast::error_code error, std::size_t) { self->OnHead(error); });
  }

  void OnHead(beast::error_code error) {
    if (closed_) return;
    if (error) {
      HeadFailed(error);
      return;
    }
    const BeastRequest& message = parser_->get();
    method_ = QuotedValue(View(message.method_string()));
    target_ = QuotedValue(View(message.target()));
    version_ = message.version();
    headRequest_ = message.method() == http::verb::head;
    keepAlive_ = parser_->keep_alive();
    // Counted as soon as a head parses, so refused requests count toward maxRequestsPerConnection
    // too.
    ++served_;

    std::vector<HeadField> fields;
    for (const auto& field : message)
      fields.emplace_back(View(field.name_string()), View(field.value()));
    // A framing fault always closes the connection, since the rest of the stream cannot be
    // delimited.
    if (auto fault = CheckFraming(fields, version_, limits_.maxHeaderCount)) {
      Refuse(fault->status, fault->reason, {}, true);
      return;
    }

    const std::string_view target = View(message.target());
    const std::string_view path = target.substr(0, target.find('?'));
    // True when the head announces a body not yet read; a 404 or 405 then closes, or the unread
    // body would be parsed as the next request, while a bodiless request keeps its connection.
    const bool bodyPending = !parser_->is_done();
    if (context_.routes.methods) {
      const std::vector<std::string> allowed = context_.routes.methods(path);
      if (allowed.empty()) {
        Refuse(404, "no such path: " + QuotedValue(path), {}, bodyPending);
        return;
      }
      const std::string_view method = View(message.method_string());
      bool found = false;
      std::string allow;
      for (const std::string& one : allowed) {
        found = found || one == method;
        // Example: allowed {"GET", "POST"} builds the Allow value "GET, POST".
        allow += (allow.empty() ? "" : ", ") + one;
      }
      if (!found) {
        Refuse(405, "method " + QuotedValue(method) + " is not allowed here", {{"Allow", allow}},
               bodyPending);
        return;
      }
    }

    const std::uint64_t bodyLimit = BodyLimit();
    // A declared length over the limit is refused before any body byte is read; a chunked body is
    // held to the parser's body_limit as it arrives.
    if (const auto declared = parser_->content_length(); declared && *declared > bodyLimit) {
      Refuse(413, "the body is larger than " + std::to_string(bodyLimit) + " bytes", {}, true);
      return;
    }
    parser_->body_limit(bodyLimit);

    const beast::string_view expect = message[http::field::expect];
    if (!expect.empty()) {
      // beast::iequals compares case-insensitively, so "100-Continue" is accepted.
      if (!beast::iequals(expect, "100-continue")) {
        Refuse(417, "only 100-continue is expected", {}, true);
        return;
      }
      // Only an HTTP/1.1 client with a pending body is sent 100 Continue; otherwise reading or
      // dispatch goes on directly.
      if (bodyPending && version_ == 11) {
        SendContinue();
        return;
      }
    }
    if (bodyPending) {
      ReadBody();
    } else {
      Dispatch();
    }
  }

  void HeadFailed(beast::error_code error) {
    // Beast closes the stream when its timer fires, so no reply can be sent.
    if (error == beast::error::timeout) {
      // The stream is closed by now: a client this slow gets no reply.
      Log(FrontLogLevel::kWarning, "head deadline passed", 0, "");
      CloseNow();
    } else if (error == http::error::bad_version) {
      Refuse(505, "only HTTP/1.0 and HTTP/1.1 are served", {}, true);
    } else if (error == http::error::header_limit) {
      Refuse(431,
             "the request head is larger than " + std::to_string(limits_.maxHeadBytes) + " bytes",
             {}, true);
    } else if (IsParseError(error) && error != http::error::partial_message &&
               error != http::error::end_of_stream) {
      Refuse(400, "malformed request head: " + error.message(), {}, true);
    } else {
      CloseNow();
    }
  }

  void SendContinue() {
    phase_ = Phase::kWriting;
    Lowest().expires_after(limits_.writeDeadlineBase);
    asio::async_write(stream_, asio::buffer(kContinue.data(), kContinue.size()),
                      [self = Self()](beast::error_code error, std::size_t) {
                        if (self->closed_) return;
                        if (error) {
                          self->CloseNow();
                        } else {
                          self->ReadBody();
                        }
                      });
  }

  void ReadBody() {
    phase_ = Phase::kBody;
    // Taken once per body; every ContinueBody measures its deadline from here.
    bodyStart_ = Clock::now();
    ContinueBody();
  }

  // The deadline is absolute from the end of the head: the declared length's worth of time, or
  // for a chunked body the time the bytes so far have earned, so trickling buys nothing.
  void ContinueBody() {
    const auto declared = parser_->content_length();
    // Example with the defaults: a chunked body that has brought in 131072 bytes has earned 10000
    // + 131072 / 65536 * 1000 = 12000 ms from bodyStart_.
    const std::uint64_t earned = declared ? *declared : parser_->get().body().size();
    Lowest().expires_at(bodyStart_ + TransferDeadline(limits_.bodyDeadlineBase, earned,
                                                      limits_.minBodyBytesPerSecond));
    http::async_read_some(
        stream_, buffer_, *parser_,
        [self = Self()](beast::error_code error, std::size_t) { self->OnBody(error); });
  }

  void OnBody(beast::error_code error) {
    if (closed_) return;
    // async_read_some returns after any progress, so the read repeats until the parser reports the
    // message done.
    if (!error && parser_->is_done()) {
      Dispatch();
    } else if (!error) {
      ContinueBody();
    } else if (error == beast::error::timeout) {
      Log(FrontLogLevel::kWarning, "body deadline passed", 0, "");
      CloseNow();
    } else if (error == http::error::body_limit) {
      // The parser's body_limit fired, which is how a chunked body over the limit is caught.
      Refuse(413, "the body is larger than " + std::to_string(BodyLimit()) + " bytes", {}, true);
    } else if (IsParseError(error) && error != http::error::partial_message &&
               error != http::error::end_of_stream) {
      Refuse(400, "malformed request body: " + error.message(), {}, true);
    } else {
      CloseNow();
    }
  }

  std::uint64_t BodyLimit() const {
    std::uint64_t limit = limits_.maxBodyBytes;
    if (context_.routes.maxBody) {
      const std::string_view target = View(parser_->get().target());
      // The path without the query, as in OnHead; a route's limit can only lower maxBodyBytes,
      // never raise it.
      limit = std::min(limit, context_.routes.maxBody(target.substr(0, target.find('?'))));
    }
    return limit;
  }

  // The handler runs on a worker; the reply comes back to this connection's strand. The work
  // guard keeps the I/O threads running until it has.
  void Dispatch() {
    phase_ = Phase::kHandling;
    // Moves the message out of the parser; nothing reads the parser again until ReadHead emplaces
    // a new one.
    HttpRequest request = ToHttpRequest(parser_->release(), remote_, kTls);
    // Recorded before the request moves to the worker, for the log entry in OnHandled.
    requestBytes_ = request.body.size();
    asio::post(context_.workers, [self = Self(), request = std::move(request),
                                  work = asio::make_work_guard(executor_)]() mutable {
      HttpReply reply = self->Handle(request);
      // Posting back keeps OnHandled on the connection's executor like every other callback.
      asio::post(self->executor_,
                 [self, reply = std::move(reply)]() mutable { self->OnHandled(std::move(reply)); });
    });
  }

  // Runs on a worker thread; it uses only the handler and the logger from the shared context.
  HttpReply Handle(const HttpRequest& request) {
    try {
      return context_.handler(request);
    } catch (const std::exception& failure) {
      Log(FrontLogLevel::kError, "handler failed", 500, failure.what());
    } catch (...) {
      Log(FrontLogLevel::kError, "handler failed", 500, "unknown exception");
    }
    // Both catch paths end here; the exception's text goes to the log, never to the client.
    return PlainReply(500, "internal error");
  }

  void OnHandled(HttpReply reply) {
    // closed_ can have been set while the handler ran, by ForceClose at the shutdown deadline for
    // one.
    if (closed_) {
      Log(FrontLogLevel::kWarning, "reply dropped", reply.status, "the connection was closed");
      return;
    }
    context_.Log(FrontLogEntry{FrontLogLevel::kInfo, "request", remote_, method_, target_,
                               reply.status, "", requestBytes_, reply.body.size()});
    WriteReply(std::move(reply), false);
  }

  void Refuse(int status, const std::string& reason, HeaderList headers, bool closeAfter) {
    Log(FrontLogLevel::kWarning, "refused", status, reason);
    HttpReply reply = PlainReply(status, reason);
    // Replaces PlainReply's empty header list; this is how 405 carries Allow.
    reply.headers = std::move(headers);
    WriteReply(std::move(reply), closeAfter);
  }

  void WriteReply(HttpReply reply, bool closeAfter) {
    // The decision made here is both what the reply announces and what OnWritten does next.
    // Example with the default limit: the 1000th request gives served_ 1000 >= 1000, so its reply
    // closes the connection.
    closeAfter =
        closeAfter || Stopping() || !keepAlive_ || served_ >= limits_.maxRequestsPerConnection;
    response_ = ToBeastResponse(std::move(reply), version_, !closeAfter, headRequest_);
    phase_ = Phase::kWriting;
    // Example with the defaults: a 1 MiB reply gets 10000 + 1048576 / 65536 * 1000 = 26000 ms; a
    // HEAD reply, with no body attached, gets the base only.
    Lowest().expires_after(TransferDeadline(limits_.writeDeadlineBase, response_.body().size(),
                                            limits_.minWriteBytesPerSecond));
    http::async_write(stream_, response_,
                      [self = Self(), closeAfter](beast::error_code error, std::size_t) {
                        self->OnWritten(error, closeAfter);
                      });
  }

  void OnWritten(beast::error_code error, bool closeAfter) {
    if (closed_) return;
    // Frees the sent body before the connection waits for its next request.
    response_ = {};
    if (error == beast::error::timeout) {
      Log(FrontLogLevel::kWarning, "write deadline passed", 0, "");
      CloseNow();
    } else if (error) {
      CloseNow();
    } else if (closeAfter) {
      GracefulClose();
    } else {
      AwaitRequest();
    }
  }

  // Sends the end of the stream, then reads and drops what the client still sends (never parsing
  // it) until it closes too or the linger time passes: closing with unread bytes would reset the
  // connection, and the client could lose the reply.
  void GracefulClose() {
    phase_ = Phase::kClosing;
    if constexpr (kTls) {
      // The TLS shutdown exchange is bounded by the linger time, and any outcome ends in CloseNow.
      Lowest().expires_after(limits_.lingerTime);
      stream_.async_shutdown([self = Self()](beast::error_code) { self->CloseNow(); });
    } else {
      beast::error_code ignored;
      // A half-close: the client sees the end of the stream while this side keeps reading.
      Lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
      // Absolute, so every Drain read shares one linger deadline.
      lingerUntil_ = Clock::now() + limits_.lingerTime;
      Drain();
    }
  }

  void Drain() {
    Lowest().expires_at(lingerUntil_);
    Lowest().async_read_some(asio::buffer(drain_),
                             [self = Self()](beast::error_code error, std::size_t bytes) {
                               if (self->closed_) return;
                               self->lingered_ += bytes;
                               // Any error ends the linger, the timeout at lingerUntil_ and the
                               // client's own close included; kLingerBytes caps what is read in
                               // total.
                               if (error || self->lingered_ >= kLingerBytes) {
                                 self->CloseNow();
                               } else {
                                 self->Drain();
                               }
                             });
  }

  void CloseNow() {
    // Many paths may call this, some more than once; only the first call acts.
    if (closed_) return;
    closed_ = true;
    phase_ = Phase::kClosing;
    beast::error_code ignored;
    // Errors are ignored: the socket may already be shut down or reset.
    Lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
    Lowest().close();
  }

  Stream stream_;
  // Captured at construction, so the workers can post back without touching stream_.
  const asio::any_io_executor executor_;
  FrontContext& context_;
  const FrontLimits& limits_;
  const std::string remote_;
  AddressQuota::Ticket ticket_;
  // Zero until Start registers the session.
  std::uint64_t id_ = 0;

  beast::flat_buffer buffer_;  // kept across requests: it may hold the next, pipelined one
  // A Beast parser takes one message, so each request gets a fresh one through emplace.
  std::optional<http::request_parser<http::string_body>> parser_;
  // Kept as a member because async_write refers to it until the write completes.
  BeastResponse response_;
  std::string method_;  // quoted, for the log
  std::string target_;  // quoted, for the log
  unsigned version_ = 11;
  bool headRequest_ = false;
  bool keepAlive_ = true;
  std::size_t served_ = 0;
  std::uint64_t requestBytes_ = 0;  // of the request being handled, for the log

  Phase phase_ = Phase::kStarting;
  bool closed_ = false;
  Clock::time_point bodyStart_;
  Clock::time_point lingerUntil_;
  std::size_t lingered_ = 0;
  // Scratch space for the bytes dropped while lingering; reused by every Drain read.
  std::array<char, 4096> drain_{};
};

}  // namespace

void StartPlainSession(tcp::socket socket, FrontContext& context, std::string remote,
                       AddressQuota::Ticket ticket, std::optional<HttpReply> refusal) {
  // make_shared supplies the shared ownership Start needs; once this local pointer goes, the
  // pending callbacks keep the session alive.
  auto session = std::make_shared<HttpSession<PlainStream>>(PlainStream(std::move(socket)), context,
                                                            std::move(remote), std::move(ticket));
  session->Start(std::move(refusal));
}

void StartTlsSession(tcp::socket socket, asio::ssl::context& tls, FrontContext& context,
                     std::string remote, AddressQuota::Ticket ticket) {
  // TLS sessions are never started with a refusal to send.
  auto session = std::make_shared<HttpSession<TlsStream>>(
      TlsStream(std::move(socket), tls), context, std::move(remote), std::move(ticket));
  session->Start(std::nullopt);
}

}  // namespace plexon
