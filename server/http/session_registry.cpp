/*
 * Tracks live sessions by weak pointer under one mutex and hands out increasing ids. StopAll and
 * CloseAll act on a snapshot of the sessions still alive, and Remove runs the drained callback
 * once the map empties after StopAll.
 */
#include "http/session_registry.h"

#include <vector>

namespace plexon {

std::uint64_t SessionRegistry::Add(std::weak_ptr<SessionControl> session) {
  std::lock_guard lock(mutex_);
  // Ids start at 1 and are never reused.
  sessions_.emplace(++next_, std::move(session));
  return next_;
}

void SessionRegistry::Remove(std::uint64_t id) {
  bool drained = false;
  {
    std::lock_guard lock(mutex_);
    sessions_.erase(id);
    // The check is made under the lock, but the callback runs outside it, so it may call back into
    // the registry.
    drained = stopping_ && sessions_.empty();
  }
  if (drained && drained_) drained_();
}

void SessionRegistry::StopAll() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // The snapshot is taken first so that BeginStop runs without the lock held, letting a session
  // call Remove on itself.
  for (const auto& session : Live())
    session->BeginStop();
}

void SessionRegistry::CloseAll() {
  for (const auto& session : Live())
    session->ForceClose();
}

std::size_t SessionRegistry::Size() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

std::vector<std::shared_ptr<SessionControl>> SessionRegistry::Live() const {
  std::vector<std::shared_ptr<SessionControl>> live;
  std::lock_guard lock(mutex_);
  live.reserve(sessions_.size());
  for (const auto& [id, weak] : sessions_) {
    // Expired sessions are skipped but not erased; Remove erases them.
    if (auto session = weak.lock()) live.push_back(std::move(session));
  }
  return live;
}

}  // namespace plexon
