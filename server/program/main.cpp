// plexon-server: the usage-logging, URL-directory and server-setting services, their
// administration and the usage report.
#include <malloc.h>

#include <iostream>
#include <string>
#include <vector>

#include "base/project_version.h"
#include "program/admin_command.h"
#include "program/exit_codes.h"
#include "program/serve_command.h"

namespace {

constexpr const char* kUsage =
    "usage: plexon-server serve --listen <host:port> --database <...> [options]\n"
    "       plexon-server admin --database <...> <command> [options]\n"
    "       plexon-server --version\n"
    "Each command takes --help.\n";

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (words.empty() || words[0] == "--help" || words[0] == "-h") {
    (words.empty() ? std::cerr : std::cout) << kUsage;
    return words.empty() ? plexon::kExitBadArguments : plexon::kExitOk;
  }
  if (words[0] == "--version") {
    std::cout << "plexon-server " << korvex::kProjectVersion << '\n';
    return plexon::kExitOk;
  }
  const std::span<const std::string> rest(words.begin() + 1, words.end());
  if (words[0] == "serve") {
    // A fixed threshold keeps large blocks (request bodies up to --max-body, their parse) in
    // mmap, returned when freed. glibc's default raises the threshold after each large free, so
    // that later bodies come from the heap, which keeps them: 20 bodies of 16 MiB left 113 MB more
    // resident at rest (bench/front_abuse_bench.cpp).
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    return plexon::RunServe(rest, std::cout, std::cerr);
  }
  if (words[0] == "admin") return plexon::RunAdmin(rest, std::cout, std::cerr);
  std::cerr << "plexon-server: unknown command '" << words[0] << "'\n" << kUsage;
  return plexon::kExitBadArguments;
}
