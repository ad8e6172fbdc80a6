// The usage-logging test server as a process of its own, for tests that kill the transmitter or
// need the server to outlive it:
//   usage_logging_server [--port N] [--records FILE]
// prints "listening on 127.0.0.1:<port>", serves until its standard input ends (or, on POSIX,
// SIGTERM comes), then writes the record identities it holds to FILE, one a line, and its
// counters to standard output.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <string_view>

#if !defined(_WIN32)
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "support/usage_logging_server.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

extern "C" void OnTerminate(int) {
  g_stop = 1;
}

// Returns when standard input ends or a stop was asked for.
void WaitForTheEnd() {
#if defined(_WIN32)
  // A Windows process cannot be sent SIGTERM from outside; the end of input is the signal.
  while (!g_stop && std::fgetc(stdin) != EOF) {
  }
#else
  // Polled, so that a signal handled on another thread is still seen soon.
  char chunk[256];
  while (!g_stop) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, 100) <= 0) continue;
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;
  }
#endif
}

int Usage() {
  std::fprintf(stderr, "usage: usage_logging_server [--port N] [--records FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  long port = 0;
  std::string recordsPath;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (i + 1 >= argc) return Usage();
    const char* value = argv[++i];
    if (option == "--port") {
      char* end = nullptr;
      port = std::strtol(value, &end, 10);
      if (*value == '\0' || *end != '\0' || port < 0 || port > 65535) return Usage();
    } else if (option == "--records") {
      recordsPath = value;
    } else {
      return Usage();
    }
  }
  std::signal(SIGTERM, OnTerminate);
  try {
    korvex::test::UsageLoggingServer server(static_cast<uint16_t>(port));
    std::printf("listening on 127.0.0.1:%u\n", static_cast<unsigned>(server.Port()));
    std::fflush(stdout);
    WaitForTheEnd();

    const korvex::test::UsageCounts counts = server.Counts();
    if (!recordsPath.empty()) {
      std::ofstream file(recordsPath, std::ios::binary | std::ios::trunc);
      for (const std::string& id : server.Records())
        file << id << '\n';
      if (!file.flush()) {
        std::fprintf(stderr, "cannot write %s\n", recordsPath.c_str());
        return 1;
      }
    }
    std::printf("requests=%d\nrecords=%d\nstored=%d\nduplicates=%d\nrefused=%d\n", counts.requests,
                counts.records, counts.stored, counts.duplicates, counts.refused);
    std::fflush(stdout);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "usage_logging_server: %s\n", error.what());
    return 1;
  }
  return 0;
}
