// "plexon-server admin": URL keys, server settings, listing and pruning the stored usage, on the
// database the servers use.
#pragma once

#include <ostream>
#include <span>
#include <string>

namespace plexon {

int RunAdmin(std::span<const std::string> words, std::ostream& out, std::ostream& err);

}  // namespace plexon
