/*
 * Makes a fresh, uniquely named directory under the system temporary path on construction and
 * deletes it with everything in it on destruction.
 */
#include "scratch_folder.h"

#include <stdlib.h>

#include <stdexcept>
#include <string>

namespace plexon::test {

ScratchFolder::ScratchFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "plexon-test-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in the buffer itself, so pattern holds the real path only
  // once it succeeds.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // The error code swallows failures so that the destructor never throws.
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace plexon::test
