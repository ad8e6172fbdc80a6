/*
 * Mounts a tmpfs of the given size on a directory inside its own temporary directory, or records
 * why it could not. Fill appends 4096-byte pages to one file until a write comes up short, and
 * Free deletes that file.
 */
#include "support/small_tmpfs.h"

#include <string>
#include <vector>

#include "platform/file.h"

#if !defined(_WIN32)
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#endif

namespace korvex::test {

SmallTmpfs::SmallTmpfs(std::size_t bytes) : path_(parent_.path() / "device") {
  std::filesystem::create_directory(path_);
#if defined(_WIN32)
  (void)bytes;
  why_ = "a tmpfs exists only on Linux";
#else
  // For 65536 bytes the options read "size=65536,mode=0777"; the mode lets any user write there.
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
  if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0) {
    mounted_ = true;
  } else {
    why_ = std::string("mounting a tmpfs is not permitted here (") + std::strerror(errno) + ")";
  }
#endif
}

SmallTmpfs::~SmallTmpfs() {
#if !defined(_WIN32)
  // MNT_DETACH detaches the mount even while files on it are still open.
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
#endif
}

void SmallTmpfs::Fill() {
  platform::File filler;
  const std::u16string name = ToText(path_ / "filler");
  if (filler.Open(name.c_str(), platform::OpenMode::Append).kind != platform::FileErrorKind::None) {
    return;
  }
  const std::vector<char> page(4096, 'f');
  while (filler.Write(page.data(), page.size()) == page.size()) {
  }
}

void SmallTmpfs::Free() {
  std::filesystem::remove(path_ / "filler");
}

}  // namespace korvex::test
