// What every connection of the asynchronous front shares: the limits, the handler and its route
// rules, the log, the workers and the registry Stop reaches connections through.
#pragma once

#include <atomic>
#include <boost/asio/thread_pool.hpp>
#include <cstdint>

#include "http/front_limits.h"
#include "http/front_log.h"
#include "http/http_exchange.h"
#include "http/session_registry.h"

namespace plexon {

struct FrontContext {
  const FrontLimits& limits;
  const Handler& handler;
  const RouteRules& routes;
  const FrontLogger& logger;
  boost::asio::thread_pool& workers;
  SessionRegistry& registry;
  // Set by Stop before anything else happens, so that a reply finished after Stop returned
  // always says "Connection: close".
  const std::atomic<bool>& stopping;

  // A failing logger must not take a connection down with it.
  void Log(const FrontLogEntry& entry) const noexcept {
    if (!logger) return;
    try {
      logger(entry);
    } catch (...) {
    }
  }
};

}  // namespace plexon
