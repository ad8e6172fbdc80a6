// Writes a usage log of realistic lines (usage_log_lines.h) of at least the given size:
//   make_usage_log <file> <bytes> [users] [products] [features]
// and prints the number of lines written.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "usage_log_lines.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 6) {
    std::fprintf(stderr, "usage: make_usage_log <file> <bytes> [users] [products] [features]\n");
    return 2;
  }
  const unsigned long long bytes = std::strtoull(argv[2], nullptr, 10);
  bench::UsageLogShape shape;
  if (argc > 3) shape.users = std::atoi(argv[3]);
  if (argc > 4) shape.products = std::atoi(argv[4]);
  if (argc > 5) shape.features = std::atoi(argv[5]);
  if (bytes == 0 || shape.users <= 0 || shape.products <= 0 || shape.features <= 0) {
    std::fprintf(stderr, "make_usage_log: bad size or shape\n");
    return 2;
  }
  std::FILE* file = std::fopen(argv[1], "wb");
  if (!file) {
    std::perror(argv[1]);
    return 1;
  }
  unsigned long long written = 0;
  std::size_t lines = 0;
  std::string chunk;
  while (written < bytes) {
    chunk.clear();
    while (chunk.size() < (1u << 20) && written + chunk.size() < bytes)
      chunk += bench::UsageLogLine(lines++, shape);
    if (std::fwrite(chunk.data(), 1, chunk.size(), file) != chunk.size()) {
      std::perror(argv[1]);
      std::fclose(file);
      return 1;
    }
    written += chunk.size();
  }
  if (std::fclose(file) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::printf("%zu lines, %llu bytes\n", lines, written);
  return 0;
}
