// A stand-in for the log transmitter in tests. Appends its argument vector as one line to the
// file named by KORVEX_FAKE_LOGRELAY_RECORD (arguments in UTF-8, each followed by a unit
// separator 0x1F), then pauses for KORVEX_FAKE_LOGRELAY_PAUSE_MS milliseconds if that is set.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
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
  if (const char* pause = std::getenv("KORVEX_FAKE_LOGRELAY_PAUSE_MS")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(pause)));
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
