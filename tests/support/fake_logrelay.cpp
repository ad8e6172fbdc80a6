// A stand-in for the log transmitter in tests. Appends its argument vector as one line to the
// file named by KORVEX_FAKE_LOGRELAY_RECORD (arguments in UTF-8, each followed by a unit
// separator 0x1F), then, if KORVEX_FAKE_LOGRELAY_HOLD names a file, keeps running for as long as
// that file exists: a test holds the transmitter by creating the file and lets it end by removing
// it (its temporary directory going away does the same).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

#if defined(_WIN32)
std::string Utf8(const wchar_t* text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? static_cast<std::size_t>(size) : 1, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  out.resize(out.size() - 1);
  return out;
}
#endif

int Record(const std::string& line) {
  const char* file = std::getenv("KORVEX_FAKE_LOGRELAY_RECORD");
  if (!file) return 2;
  std::FILE* out = std::fopen(file, "ab");
  if (!out) return 3;
  std::fwrite(line.data(), 1, line.size(), out);
  std::fclose(out);
  if (const char* hold = std::getenv("KORVEX_FAKE_LOGRELAY_HOLD")) {
    // Bounded, so that a test that failed before letting go leaves no process behind for long.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    std::error_code ignored;
    while (std::filesystem::exists(hold, ignored) && std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

}  // namespace

#if defined(_WIN32)
int wmain(int argc, wchar_t** argv) {
  std::string line;
  for (int i = 0; i < argc; ++i)
    line += Utf8(argv[i]) + '\x1f';
  return Record(line + '\n');
}
#else
int main(int argc, char** argv) {
  std::string line;
  for (int i = 0; i < argc; ++i)
    line += std::string(argv[i]) + '\x1f';
  return Record(line + '\n');
}
#endif
