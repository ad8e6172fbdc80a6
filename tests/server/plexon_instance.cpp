#include "plexon_instance.h"

#include <stdexcept>

namespace plexon::test {

namespace {

FrontOptions Loopback() {
  FrontOptions options;
  options.host = "127.0.0.1";
  options.port = 0;
  options.limits.workerThreads = 4;
  return options;
}

std::FILE* OpenLog(const std::filesystem::path& folder) {
  std::FILE* file = std::fopen((folder / "plexon-log.jsonl").c_str(), "a");
  if (!file) throw std::runtime_error("cannot open the server log");
  return file;
}

}  // namespace

// Members initialise in declaration order, so the log, store and services exist before the front
// binds, and the serving thread starts only once port_ holds the bound port.
PlexonInstance::PlexonInstance(const std::filesystem::path& folder, int64_t now,
                               std::optional<SiteKeys> siteKeys)
    : logFile_(OpenLog(folder), &std::fclose),
      store_(OpenStore((folder / "plexon.sqlite").string())),
      siteKeys_(std::move(siteKeys)),
      log_(logFile_.get()),
      services_(*store_, siteKeys_ ? &*siteKeys_ : nullptr, log_, [now] { return now; }),
      front_(Loopback(), services_, *store_, log_),
      port_(front_.Bind()),
      serving_([this] { front_.Serve(); }) {}

PlexonInstance::~PlexonInstance() {
  Stop();
}

void PlexonInstance::Stop() {
  // A second call, such as the destructor's after an explicit Stop, returns here at once.
  if (!serving_.joinable()) return;
  front_.Stop();
  serving_.join();
}

}  // namespace plexon::test
