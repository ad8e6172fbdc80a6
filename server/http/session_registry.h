// The open connections of the asynchronous front, so that Stop can reach each: first to let it
// finish its request, at the shutdown deadline to close it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace plexon {

class SessionControl {
 public:
  virtual ~SessionControl() = default;
  // Finish the request in progress, then close; an idle connection closes at once.
  virtual void BeginStop() = 0;
  // Close now, whatever is in progress.
  virtual void ForceClose() = 0;
};

class SessionRegistry {
 public:
  // Called (outside the lock) whenever the last session goes after StopAll.
  explicit SessionRegistry(std::function<void()> drained) : drained_(std::move(drained)) {}

  std::uint64_t Add(std::weak_ptr<SessionControl> session);
  void Remove(std::uint64_t id);
  void StopAll();
  void CloseAll();
  std::size_t Size() const;

 private:
  std::vector<std::shared_ptr<SessionControl>> Live() const;

  const std::function<void()> drained_;
  mutable std::mutex mutex_;
  std::uint64_t next_ = 0;
  bool stopping_ = false;
  std::unordered_map<std::uint64_t, std::weak_ptr<SessionControl>> sessions_;
};

}  // namespace plexon
