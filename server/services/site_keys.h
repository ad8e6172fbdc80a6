// The optional list of accepted site keys: a file with one key per line; blank lines and lines
// that start with '#' are skipped, and blanks around a key do not count.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace plexon {

class SiteKeys {
 public:
  // Throws std::runtime_error when the file cannot be read.
  static SiteKeys Load(const std::string& path);

  bool Accepts(std::string_view key) const { return keys_.find(key) != keys_.end(); }
  std::size_t Size() const { return keys_.size(); }

 private:
  std::set<std::string, std::less<>> keys_;
};

}  // namespace plexon
