// "plexon-server serve": opens the database, listens, and serves until SIGTERM or SIGINT, after
// which the requests in progress finish and the process ends.
#pragma once

#include <ostream>
#include <span>
#include <string>

namespace plexon {

int RunServe(std::span<const std::string> words, std::ostream& out, std::ostream& err);

}  // namespace plexon
