// plexon-server's services and HTTP front run inside a test, on 127.0.0.1 and a free port, over
// a SQLite file in the test's folder, with a clock the test sets.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "http/http_front.h"
#include "services/site_keys.h"
#include "services/soap_services.h"
#include "store/store.h"

namespace plexon::test {

class PlexonInstance {
 public:
  // `siteKeys`: the accepted site keys, or every key when null.
  PlexonInstance(const std::filesystem::path& folder, int64_t now,
                 std::optional<SiteKeys> siteKeys = std::nullopt);
  ~PlexonInstance();

  Store& store() { return *store_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  // Stops serving; requests in progress finish first.
  void Stop();

 private:
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> logFile_;
  std::unique_ptr<Store> store_;
  std::optional<SiteKeys> siteKeys_;
  ServerLog log_;
  SoapServices services_;
  HttpFront front_;
  int port_ = 0;
  std::thread serving_;
};

}  // namespace plexon::test
