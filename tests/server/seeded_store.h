// A SQLite store of its own in a temporary directory, removed afterwards, and a short way to put
// runs into it as the heartbeat writes them: one record per end, all with the run's start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "scratch_folder.h"
#include "store/store.h"

namespace plexon::test {

struct SeedRun {
  int32_t productId = 4711;
  std::string siteKey = "SITE-1";
  std::string featureString = "PRO";
  std::string hostName = "ws-014";
  std::string userName = "mara";
  std::string start;              // "YYYY-MM-DDTHH:MM", UTC
  std::vector<std::string> ends;  // one record each
};

// "YYYY-MM-DDTHH:MM[:SS]" (UTC) as seconds; fails the test when it does not parse.
int64_t Instant(const std::string& text);

class SeededStore {
 public:
  SeededStore();
  SeededStore(const SeededStore&) = delete;
  SeededStore& operator=(const SeededStore&) = delete;

  void Add(const SeedRun& run);
  Store& store() { return *store_; }
  const std::filesystem::path& dir() const { return folder_.path(); }

 private:
  ScratchFolder folder_;
  std::unique_ptr<Store> store_;
  int nextId_ = 0;
};

}  // namespace plexon::test
