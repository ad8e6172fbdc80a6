#include "program/serve_command.h"

#include <pthread.h>
#include <signal.h>

#include <thread>

#include "common/number_text.h"
#include "common/time_text.h"
#include "http/http_front.h"
#include "program/arguments.h"
#include "program/exit_codes.h"
#include "services/site_keys.h"
#include "services/soap_services.h"

namespace plexon {

namespace {

constexpr const char* kUsage =
    "usage: plexon-server serve --listen <host:port> --database <sqlite file | postgresql://...>\n"
    "                           [--tls-cert <file> --tls-key <file>] [--site-keys <file>]\n"
    "                           [--max-body <bytes>] [--threads <n>] [--log <file>]\n"
    "Prints \"listening on http://<host>:<port>\" (https with a certificate) as its first line;\n"
    "port 0 takes a free port. The log (JSON lines) goes to standard error or to --log.\n"
    "exit codes: 0 stopped by SIGTERM or SIGINT, 1 database, socket or certificate failure,\n"
    "2 bad arguments\n";

struct BadArgument {
  std::string message;
};

template <typename Number>
Number NumberOption(const Arguments& arguments, std::string_view name, Number fallback,
                    Number least) {
  const std::string* text = arguments.Option(name);
  if (!text) return fallback;
  const auto value = ReadNumber<Number>(*text);
  if (!value || *value < least)
    throw BadArgument{"--" + std::string(name) + ": bad value '" + *text + "'"};
  return *value;
}

FrontOptions ReadFrontOptions(const Arguments& arguments) {
  FrontOptions options;
  const std::string* listen = arguments.Option("listen");
  if (!listen) throw BadArgument{"--listen is required"};
  const auto colon = listen->rfind(':');
  if (colon == std::string::npos) throw BadArgument{"--listen takes <host:port>"};
  options.host = listen->substr(0, colon);
  if (options.host.size() >= 2 && options.host.front() == '[' && options.host.back() == ']')
    options.host = options.host.substr(1, options.host.size() - 2);
  const auto port = ReadNumber<int>(std::string_view(*listen).substr(colon + 1));
  if (options.host.empty() || !port || *port < 0 || *port > 65535)
    throw BadArgument{"--listen: bad address '" + *listen + "'"};
  options.port = *port;
  if (const std::string* cert = arguments.Option("tls-cert")) options.tlsCert = *cert;
  if (const std::string* key = arguments.Option("tls-key")) options.tlsKey = *key;
  if (options.tlsCert.empty() != options.tlsKey.empty())
    throw BadArgument{"--tls-cert and --tls-key go together"};
  options.maxBodyBytes =
      NumberOption<std::size_t>(arguments, "max-body", options.maxBodyBytes, std::size_t{1024});
  options.workerThreads = NumberOption<int>(arguments, "threads", options.workerThreads, 1);
  if (options.workerThreads > 256) throw BadArgument{"--threads: at most 256"};
  return options;
}

// Blocks SIGTERM and SIGINT in this thread and every thread it starts, so that only the waiter
// below receives them.
sigset_t BlockStopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return signals;
}

}  // namespace

int RunServe(std::span<const std::string> words, std::ostream& out, std::ostream& err) {
  std::string error;
  const auto arguments = ParseArguments(
      words,
      {"listen", "database", "tls-cert", "tls-key", "site-keys", "max-body", "threads", "log"},
      error);
  if (arguments && arguments->help) {
    out << kUsage;
    return kExitOk;
  }
  FrontOptions options;
  try {
    if (!arguments) throw BadArgument{error};
    if (!arguments->positional.empty())
      throw BadArgument{"unexpected argument '" + arguments->positional[0] + "'"};
    if (!arguments->Option("database")) throw BadArgument{"--database is required"};
    options = ReadFrontOptions(*arguments);
  } catch (const BadArgument& bad) {
    err << "plexon-server serve: " << bad.message << '\n' << kUsage;
    return kExitBadArguments;
  }

  std::unique_ptr<std::FILE, int (*)(std::FILE*)> logFile(nullptr, &std::fclose);
  if (const std::string* path = arguments->Option("log")) {
    logFile.reset(std::fopen(path->c_str(), "a"));
    if (!logFile) {
      err << "plexon-server serve: cannot open the log " << *path << '\n';
      return kExitFailed;
    }
  }
  ServerLog log(logFile ? logFile.get() : stderr);
  const sigset_t stopSignals = BlockStopSignals();
  try {
    std::optional<SiteKeys> siteKeys;
    if (const std::string* path = arguments->Option("site-keys")) siteKeys = SiteKeys::Load(*path);
    const std::unique_ptr<Store> store = OpenStore(*arguments->Option("database"));
    SoapServices services(*store, siteKeys ? &*siteKeys : nullptr, log, WallClock);
    HttpFront front(options, services, *store, log);
    front.Bind();
    out << "listening on " << front.Url() << std::endl;
    log.Info("listening", {{"url", front.Url()},
                           {"siteKeys", static_cast<int64_t>(siteKeys ? siteKeys->Size() : 0)}});

    std::thread waiter([&] {
      int received = 0;
      sigwait(&stopSignals, &received);
      if (received != 0) log.Info("stopping", {{"signal", int64_t{received}}});
      front.Stop();
    });
    front.Serve();
    // Serve only returns after Stop; the waiter has had its signal.
    waiter.join();
    log.Info("stopped");
    return kExitOk;
  } catch (const std::exception& failure) {
    log.Error("cannot serve", {{"problem", failure.what()}});
    err << "plexon-server serve: " << failure.what() << '\n';
    return kExitFailed;
  }
}

}  // namespace plexon
