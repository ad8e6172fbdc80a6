/*
 * Loads site keys from a text file, one key per line. Spaces, tabs and carriage returns are
 * trimmed from both ends, and blank lines and lines starting with '#' are skipped. A file that
 * cannot be opened throws.
 */
#include "services/site_keys.h"

#include <fstream>
#include <stdexcept>

namespace plexon {

SiteKeys SiteKeys::Load(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read the site-key file " + path);
  SiteKeys keys;
  std::string line;
  while (std::getline(in, line)) {
    constexpr std::string_view kBlanks = " \t\r";
    const auto first = line.find_first_not_of(kBlanks);
    if (first == std::string::npos || line[first] == '#') continue;
    keys.keys_.insert(line.substr(first, line.find_last_not_of(kBlanks) - first + 1));
  }
  return keys;
}

}  // namespace plexon
