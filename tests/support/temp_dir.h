// A temporary directory of its own for each test, removed with everything in it afterwards.
#pragma once

#include <filesystem>
#include <string>

namespace korvex::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The directory, or a path inside it, as the library's UTF-16 text.
  std::u16string Text(const std::string& relative = "") const;

 private:
  std::filesystem::path path_;
};

std::u16string ToText(const std::filesystem::path& path);

// The whole file as bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace korvex::test
