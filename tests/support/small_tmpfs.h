// A real device that runs full: a small tmpfs mounted on a temporary directory (Linux, with the
// right to mount, as in CI where the tests run as root). Elsewhere it is never mounted.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace korvex::test {

class SmallTmpfs {
 public:
  explicit SmallTmpfs(std::size_t bytes);
  ~SmallTmpfs();
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  // Whether it is mounted; when not, why not.
  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }
  const std::filesystem::path& path() const { return path_; }

  // Takes every free page with a file of its own; the files there keep only the room left in
  // their last page.
  void Fill();
  // Gives back what Fill took.
  void Free();

 private:
  TempDir parent_;
  std::filesystem::path path_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace korvex::test
