#include "program/serve_command.h"

#include <pthread.h>
#include <signal.h>

#include <optional>
#include <thread>

#include "common/time_text.h"
#include "http/http_front.h"
#include "http/open_file_limit.h"
#include "program/exit_codes.h"
#include "program/log_file.h"
#include "program/serve_options.h"
#include "services/site_keys.h"
#include "services/soap_services.h"

namespace plexon {

namespace {

// Blocks SIGTERM, SIGINT and SIGHUP in this thread and every thread it starts, so that only the
// waiter below receives them.
sigset_t BlockServeSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  return signals;
}

// SIGHUP: the log file opened afresh at its path (first, so that what follows lands there), the
// site keys read again. What cannot be done is logged and the old state kept.
void Reload(LogFile* logFile, ServerLog& log, SoapServices& services,
            const std::string* siteKeysPath) {
  if (logFile && !logFile->Reopen(log))
    log.Error("cannot reopen the log", {{"path", logFile->path()}});
  int64_t keys = -1;  // not re-read
  if (siteKeysPath) {
    try {
      SiteKeys fresh = SiteKeys::Load(*siteKeysPath);
      keys = static_cast<int64_t>(fresh.Size());
      services.ReplaceSiteKeys(std::move(fresh));
    } catch (const std::exception& failure) {
      log.Error("cannot re-read the site keys",
                {{"path", *siteKeysPath}, {"problem", failure.what()}});
    }
  }
  log.Info("reloaded", {{"siteKeys", keys}});
}

}  // namespace

int RunServe(std::span<const std::string> words, std::ostream& out, std::ostream& err) {
  std::string error;
  const auto arguments = ParseArguments(words, ServeOptionNames(), error);
  if (arguments && arguments->help) {
    out << ServeUsage();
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
    err << "plexon-server serve: " << bad.message << '\n' << ServeUsage();
    return kExitBadArguments;
  }

  std::optional<LogFile> logFile;
  if (const std::string* path = arguments->Option("log")) {
    try {
      logFile.emplace(*path);
    } catch (const std::exception& failure) {
      err << "plexon-server serve: " << failure.what() << '\n';
      return kExitFailed;
    }
  }
  ServerLog log(logFile ? logFile->get() : stderr);
  const sigset_t signals = BlockServeSignals();
  try {
    const std::string* siteKeysPath = arguments->Option("site-keys");
    std::optional<SiteKeys> siteKeys;
    if (siteKeysPath) siteKeys = SiteKeys::Load(*siteKeysPath);
    const std::unique_ptr<Store> store = OpenStore(*arguments->Option("database"));
    SoapServices services(*store, siteKeys ? &*siteKeys : nullptr, log, WallClock);
    // The front logs what the open-file limit allows when it is made; an operator reading the
    // terminal sees it too.
    HttpFront front(options, services, *store, log);
    if (logFile) err << "plexon-server serve: " << DescribeOpenFileLimit(front.OpenFiles()) << '\n';
    front.Bind();
    out << "listening on " << front.Url() << std::endl;
    log.Info("listening", {{"url", front.Url()},
                           {"siteKeys", static_cast<int64_t>(siteKeys ? siteKeys->Size() : 0)},
                           {"connectionCap", static_cast<int64_t>(front.ConnectionCap())}});

    std::thread waiter([&] {
      for (;;) {
        int received = 0;
        if (sigwait(&signals, &received) != 0) continue;
        if (received == SIGHUP) {
          Reload(logFile ? &*logFile : nullptr, log, services, siteKeysPath);
          continue;
        }
        log.Info("stopping", {{"signal", int64_t{received}}});
        front.Stop();
        return;
      }
    });
    try {
      front.Serve();
    } catch (...) {
      // The waiter would wait for a signal forever.
      pthread_kill(waiter.native_handle(), SIGTERM);
      waiter.join();
      throw;
    }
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
