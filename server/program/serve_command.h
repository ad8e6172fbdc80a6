// "plexon-server serve": opens the database, listens, and serves until SIGTERM or SIGINT, after
// which the requests in progress get the shutdown deadline to finish and the process ends.
// SIGHUP reopens the log file and re-reads the site keys.
#pragma once

#include <ostream>
#include <span>
#include <string>

namespace plexon {

int RunServe(std::span<const std::string> words, std::ostream& out, std::ostream& err);

}  // namespace plexon
