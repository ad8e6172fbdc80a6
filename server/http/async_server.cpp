/*
 * Runs the HTTP front on Boost.Asio. One io_context is run by ioThreads threads, and accepting,
 * retrying and shutdown are all serialized on acceptStrand. Handlers run on a separate worker pool
 * that sessions reach through FrontContext. Bind opens the listening socket, Serve posts the first
 * accept and blocks while running the context, and Stop posts BeginShutdown. BeginShutdown closes
 * the acceptor, asks every session to stop and arms a deadline after which the remaining sessions
 * are closed. Each accepted socket must pass AddressQuota before a plain or TLS session starts
 * with its ticket.
 */
#include "http/async_server.h"

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "http/address_quota.h"
#include "http/beast_exchange.h"
#include "http/front_context.h"
#include "http/http_session.h"
#include "http/session_registry.h"
#include "http/tls_context.h"

namespace plexon {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// How long accepting pauses when the process is out of descriptors: long enough not to spin,
// short enough that connections closing meanwhile are soon put to use.
constexpr std::chrono::milliseconds kAcceptBackoff{100};

// These errors mean an accept retried at once would fail again, so OnAccept pauses instead of
// spinning.
bool OutOfDescriptors(const boost::system::error_code& error) {
  return error == asio::error::no_descriptors ||
         error == boost::system::errc::too_many_files_open_in_system ||
         error == asio::error::no_buffer_space || error == asio::error::no_memory;
}

std::size_t Cap(std::size_t configured, const OpenFileLimit& files) {
  // Zero connections means the open-file limit gives no bound. Otherwise the smaller value wins:
  // configured 10000 with 4000 allowed by the file limit gives 4000.
  if (files.connections == 0) return configured;
  return static_cast<std::size_t>(std::min<std::uint64_t>(configured, files.connections));
}

}  // namespace

struct AsyncHttpServer::Impl {
  Impl(FrontLimits limitsIn, Handler handlerIn, FrontLogger loggerIn, RouteRules routesIn)
      : limits((CheckLimits(limitsIn), std::move(limitsIn))),
        handler(std::move(handlerIn)),
        logger(std::move(loggerIn)),
        routes(std::move(routesIn)),
        files(RaiseOpenFileLimit()),
        quota(Cap(limits.maxConnections, files), limits.maxConnectionsPerAddress),
        registry([this] { OnDrained(); }),
        workers(static_cast<std::size_t>(limits.workerThreads)),
        context{limits, handler, routes, logger, workers, registry, stopRequested},
        io(limits.ioThreads),
        acceptStrand(asio::make_strand(io)),
        acceptor(acceptStrand),
        acceptRetry(acceptStrand),
        shutdownTimer(acceptStrand) {
    if (!handler) throw std::invalid_argument("the front needs a handler");
    context.Log({FrontLogLevel::kInfo, "open files", {}, {}, {}, 0, DescribeOpenFileLimit(files)});
  }

  ~Impl() {
    // Set before the join, so OnDrained, called as connections are torn down, posts nothing to a
    // strand that is going away.
    destroying = true;
    // No handler may still run when the connections it would answer go away with the I/O
    // context.
    workers.join();
  }

  void StartAccept() {
    // Each accepted socket gets its own strand, so one session's handlers run one at a time while
    // different sessions run on any I/O thread.
    acceptor.async_accept(asio::make_strand(io),
                          [this](boost::system::error_code error, tcp::socket socket) {
                            OnAccept(error, std::move(socket));
                          });
  }

  void OnAccept(boost::system::error_code error, tcp::socket socket) {
    // Closing the acceptor in BeginShutdown aborts the pending accept; returning here ends the
    // accept loop.
    if (shuttingDown || error == asio::error::operation_aborted) return;
    if (error) {
      if (OutOfDescriptors(error)) {
        // Logged once per pause, not once per retry.
        if (!acceptPaused)
          context.Log({FrontLogLevel::kError, "accept paused", {}, {}, {}, 0, error.message()});
        acceptPaused = true;
        // The retry timer lives on acceptStrand, and BeginShutdown cancels it, which makes
        // `waited` non-zero so accepting does not restart.
        acceptRetry.expires_after(kAcceptBackoff);
        acceptRetry.async_wait([this](boost::system::error_code waited) {
          if (!waited && !shuttingDown) StartAccept();
        });
        return;
      }
      // Any other accept error is logged and accepting resumes at once.
      context.Log({FrontLogLevel::kWarning, "accept failed", {}, {}, {}, 0, error.message()});
      StartAccept();
      return;
    }
    if (acceptPaused) {
      acceptPaused = false;
      context.Log({FrontLogLevel::kInfo, "accept resumed", {}, {}, {}, 0, {}});
    }
    Admit(std::move(socket));
    StartAccept();
  }

  void Admit(tcp::socket socket) {
    boost::system::error_code error;
    const tcp::endpoint peer = socket.remote_endpoint(error);
    // The peer may have disconnected already; the socket then closes when it goes out of scope.
    if (error) return;  // gone already
    // Replies go out whole in one write; waiting for acknowledgements would only delay them.
    socket.set_option(tcp::no_delay(true), error);
    std::string remote = peer.address().to_string();
    auto [verdict, ticket] = quota.Admit(remote);
    if (verdict != AddressQuota::Verdict::kAdmitted) {
      const bool mine = verdict == AddressQuota::Verdict::kAddressFull;
      const std::string detail =
          mine ? "already " + std::to_string(quota.OpenFrom(remote)) + " connections from it"
               : "already " + std::to_string(quota.Open()) + " connections in total";
      context.Log({FrontLogLevel::kWarning, "connection refused", remote, {}, {}, 503, detail});
      // A refused TLS connection is closed unanswered: a handshake would cost more than the
      // connection is allowed to.
      if (!tls) {
        // The 503 session gets an empty ticket, so the refused connection never counts against the
        // quota.
        StartPlainSession(std::move(socket), context, std::move(remote), {},
                          PlainReply(503, mine ? "too many connections from your address"
                                               : "too many connections"));
      }
      return;
    }
    if (tls) {
      StartTlsSession(std::move(socket), *tls, context, std::move(remote), std::move(ticket));
    } else {
      StartPlainSession(std::move(socket), context, std::move(remote), std::move(ticket),
                        std::nullopt);
    }
  }

  void BeginShutdown() {
    if (shuttingDown) return;
    shuttingDown = true;
    boost::system::error_code ignored;
    acceptor.close(ignored);
    acceptRetry.cancel();
    context.Log({FrontLogLevel::kInfo,
                 "stopping",
                 {},
                 {},
                 {},
                 0,
                 std::to_string(registry.Size()) + " connections open"});
    registry.StopAll();
    // With no connection open there is nothing to wait for, and no deadline is armed.
    if (registry.Size() == 0) return;
    shutdownTimer.expires_after(limits.shutdownDeadline);
    shutdownTimer.async_wait([this](boost::system::error_code error) {
      if (error) return;  // cancelled: every connection closed in time
      context.Log({FrontLogLevel::kWarning,
                   "shutdown deadline passed",
                   {},
                   {},
                   {},
                   0,
                   std::to_string(registry.Size()) + " connections closed"});
      // Runs only if the registry did not drain before the deadline, since OnDrained cancels the
      // timer.
      registry.CloseAll();
    });
  }

  void OnDrained() {
    if (destroying) return;
    // The registry may call this from any thread, so the cancel is posted to acceptStrand, where
    // the timer is used.
    asio::post(acceptStrand, [this] { shutdownTimer.cancel(); });
  }

  // An exception escaping a completion handler must not end the thread that serves everyone.
  void RunIo() {
    // After an exception is logged, io.run is entered again; the loop ends only when io.run
    // returns normally.
    for (;;) {
      try {
        io.run();
        return;
      } catch (const std::exception& failure) {
        context.Log({FrontLogLevel::kError, "i/o thread failure", {}, {}, {}, 0, failure.what()});
      } catch (...) {
        context.Log({FrontLogLevel::kError, "i/o thread failure", {}, {}, {}, 0, "unknown"});
      }
    }
  }

  // Declared in the order they must outlive one another: the I/O context goes before the
  // registry, quota and TLS settings its pending connections still use.
  const FrontLimits limits;
  const Handler handler;
  const FrontLogger logger;
  const RouteRules routes;
  const OpenFileLimit files;
  AddressQuota quota;
  SessionRegistry registry;
  std::optional<asio::ssl::context> tls;
  std::atomic<bool> stopRequested{false};
  asio::thread_pool workers;
  FrontContext context;
  asio::io_context io;
  asio::strand<asio::io_context::executor_type> acceptStrand;
  tcp::acceptor acceptor;
  asio::steady_timer acceptRetry;
  asio::steady_timer shutdownTimer;
  bool shuttingDown = false;  // on acceptStrand
  bool acceptPaused = false;  // on acceptStrand: out of descriptors, retrying
  std::atomic<bool> serving{false};
  std::atomic<bool> destroying{false};
};

AsyncHttpServer::AsyncHttpServer(FrontLimits limits, Handler handler, FrontLogger logger,
                                 RouteRules routes)
    : impl_(std::make_unique<Impl>(std::move(limits), std::move(handler), std::move(logger),
                                   std::move(routes))) {}

AsyncHttpServer::~AsyncHttpServer() = default;

void AsyncHttpServer::UseTls(const std::string& certFile, const std::string& keyFile) {
  impl_->tls.emplace(MakeServerTlsContext(certFile, keyFile));
}

int AsyncHttpServer::Bind(const std::string& host, int port) {
  // Port 0 is allowed: the system then picks a port, and the return value reports it.
  if (port < 0 || port > 65535) throw std::runtime_error("no such port: " + std::to_string(port));
  const std::string where = host + ":" + std::to_string(port);
  boost::system::error_code error;
  tcp::endpoint endpoint;
  // A literal address is used directly; any other text is resolved as a name, and its first
  // endpoint is taken.
  const auto address = asio::ip::make_address(host, error);
  if (!error) {
    endpoint = tcp::endpoint(address, static_cast<unsigned short>(port));
  } else {
    tcp::resolver resolver(impl_->io);
    const auto found = resolver.resolve(host, std::to_string(port), error);
    if (error || found.empty())
      throw std::runtime_error("cannot resolve " + host + ": " + error.message());
    endpoint = found.begin()->endpoint();
  }

  tcp::acceptor& acceptor = impl_->acceptor;
  acceptor.open(endpoint.protocol(), error);
  if (error) throw std::runtime_error("cannot listen on " + where + ": " + error.message());
  // Lets a restarted server take its port while old connections linger in TIME_WAIT; it does
  // not let two listening sockets share the port, which SO_REUSEPORT would.
  acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  if (!error) acceptor.bind(endpoint, error);
  // ListenBacklog gets the configured floor for the listen queue.
  if (!error) acceptor.listen(ListenBacklog(impl_->limits.listenBacklogFloor), error);
  if (error) {
    boost::system::error_code ignored;
    acceptor.close(ignored);
    if (error == asio::error::address_in_use)
      throw std::runtime_error("address already in use: " + where);
    throw std::runtime_error("cannot listen on " + where + ": " + error.message());
  }
  return acceptor.local_endpoint().port();
}

void AsyncHttpServer::Serve() {
  Impl& impl = *impl_;
  // `serving` is never reset, so a second call throws even after the first has returned.
  if (impl.serving.exchange(true)) throw std::logic_error("Serve runs once");
  // A Stop before Bind does not throw here; Serve then runs the context, which has nothing to
  // accept.
  if (!impl.acceptor.is_open() && !impl.stopRequested) throw std::logic_error("Bind before Serve");
  // Posting to acceptStrand orders the first accept after any BeginShutdown already queued, so no
  // accept starts once stopping has begun.
  asio::post(impl.acceptStrand, [&impl] {
    if (!impl.shuttingDown) impl.StartAccept();
  });
  std::vector<std::thread> more;
  // The count starts at 1 because the calling thread is itself one of the ioThreads.
  for (int i = 1; i < impl.limits.ioThreads; ++i)
    more.emplace_back([&impl] { impl.RunIo(); });
  impl.RunIo();
  // The extra threads are joined only after the caller's own RunIo has returned.
  for (std::thread& thread : more)
    thread.join();
}

void AsyncHttpServer::Stop() {
  Impl& impl = *impl_;
  // The exchange lets only the first Stop post a shutdown; later calls return at once.
  if (impl.stopRequested.exchange(true)) return;
  asio::post(impl.acceptStrand, [&impl] { impl.BeginShutdown(); });
}

const OpenFileLimit& AsyncHttpServer::OpenFiles() const {
  return impl_->files;
}

std::size_t AsyncHttpServer::ConnectionCap() const {
  // Recomputed with the same Cap the quota was built with, so it matches the quota's total.
  return Cap(impl_->limits.maxConnections, impl_->files);
}

}  // namespace plexon
