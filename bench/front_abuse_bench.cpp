// plexon-server's front under abuse, measured on the built program over loopback. Two parts, each
// against a server of its own on a fresh SQLite file that holds one URL:
//
// latency: a well-behaved client posts GetURL, one new connection per request, a fixed number of
//   requests with a pause between them, while slow connections trickle heads and bodies from
//   127.0.0.2 and up (slow_connections.h). Prints p50, p99 and max and the requests not answered.
// memory: the server's VmRSS idle, after a few requests, after many connections that each post
//   GetURL and close, and after a flood of bodies at and just over the 16 MiB limit; each time
//   at rest, once the server's sockets are back to the idle count, and its peak during.
//
//   front_abuse_bench [--server <plexon-server>] [--only latency|memory] [--requests N]
//                     [--pause-ms N] [--slow N] [--per-address N] [--churn N] [--floods N]
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "process_status.h"
#include "raw_http_client.h"
#include "server_process.h"
#include "slow_connections.h"
#include "soap_post.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using plexon::bench::OpenDescriptors;
using plexon::bench::OpenSockets;
using plexon::bench::ResidentKiB;
using plexon::bench::WaitForSockets;
using plexon::test::ServerProcess;
using plexon::testing::RawHttpClient;

constexpr std::string_view kSupportPath = "/rvc/ws/SupportPath.asmx";
constexpr std::string_view kGetUrlAction =
    "\"http://www.tarnell.com/plexonserver/webservices/GetURL\"";
constexpr std::string_view kUrl = "https://help.example/";
constexpr std::uint64_t kBodyLimit = 16u << 20;  // the server's default --max-body
// How long the server may take to close its connections before "at rest" is read anyway.
constexpr std::chrono::seconds kRestBound{60};

struct Settings {
  std::string server;
  std::string only;
  int requests = 2000;
  int pauseMs = 10;
  int slow = 1000;
  int perAddress = 50;
  int churn = 10000;
  int floods = 20;
};

std::string GetUrlBody(std::string_view key) {
  std::string body =
      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
      "<GetURL xmlns=\"http://www.tarnell.com/plexonserver/webservices/\"><urlKey>";
  body += key;
  body += "</urlKey></GetURL></soap:Body></soap:Envelope>";
  return body;
}

std::string GetUrlRequest() {
  return plexon::testing::SoapPost(kSupportPath, kGetUrlAction, GetUrlBody("support"));
}

// One GetURL on a new connection from `source`; true when the URL came back.
bool AskUrl(int port, const std::string& source = "127.0.0.1") {
  try {
    RawHttpClient client(port, source);
    if (!client.Send(GetUrlRequest())) return false;
    const auto response = client.ReadResponse();
    return response && response->status == 200 && response->body.find(kUrl) != std::string::npos;
  } catch (const std::exception&) {
    return false;
  }
}

// A scratch folder with a database that holds the URL, and a server on it.
class ServerUnderTest {
 public:
  explicit ServerUnderTest(const std::string& program) {
    std::string pattern = (fs::temp_directory_path() / "front-abuse-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
    const std::string database = (folder_ / "plexon.sqlite").string();
    const std::string admin = program + " admin --database " + database + " set-url support " +
                              std::string(kUrl) + " >/dev/null";
    if (std::system(admin.c_str()) != 0) throw std::runtime_error("failed: " + admin);
    process_ = std::make_unique<ServerProcess>(
        program,
        std::vector<std::string>{"--listen", "127.0.0.1:0", "--database", database, "--log",
                                 (folder_ / "server.log").string()},
        (folder_ / "server.err").string());
    port_ = process_->Port();
  }
  ~ServerUnderTest() {
    process_.reset();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  ServerUnderTest(const ServerUnderTest&) = delete;
  ServerUnderTest& operator=(const ServerUnderTest&) = delete;

  int Port() const { return port_; }
  pid_t Pid() const { return process_->Pid(); }

 private:
  fs::path folder_;
  std::unique_ptr<ServerProcess> process_;
  int port_ = 0;
};

// The largest VmRSS seen while it runs, read every 20 ms.
class PeakSampler {
 public:
  explicit PeakSampler(pid_t pid)
      : thread_([this, pid] {
          while (!stop_) {
            peak_ = std::max(peak_.load(), ResidentKiB(pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}
  ~PeakSampler() { Stop(); }
  PeakSampler(const PeakSampler&) = delete;
  PeakSampler& operator=(const PeakSampler&) = delete;
  std::int64_t Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return peak_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::int64_t> peak_{0};
  std::thread thread_;
};

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(fraction * static_cast<double>(values.size()) + 0.999);
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

void PrintSlow(const char* when, const plexon::bench::SlowCounts& counts, pid_t pid) {
  std::printf(
      "  slow connections %s: open %lld, opened %lld, closed by the server %lld (503: %lld, other "
      "reply: %lld), failed connects %lld; server sockets %d, VmRSS %lld KiB\n",
      when, static_cast<long long>(counts.open), static_cast<long long>(counts.opened),
      static_cast<long long>(counts.closedByServer), static_cast<long long>(counts.refused503),
      static_cast<long long>(counts.otherReplies), static_cast<long long>(counts.failedConnects),
      OpenSockets(pid), static_cast<long long>(ResidentKiB(pid)));
}

void MeasureLatency(const Settings& settings) {
  ServerUnderTest server(settings.server);
  const pid_t pid = server.Pid();
  if (!AskUrl(server.Port())) throw std::runtime_error("the server does not answer GetURL");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const int idleSockets = OpenSockets(pid);
  std::printf(
      "latency: %d GetURL requests, one connection each, %d ms apart, beside %d "
      "slow heads and %d slow bodies (%d per address from 127.0.0.2)\n",
      settings.requests, settings.pauseMs, settings.slow, settings.slow, settings.perAddress);

  plexon::bench::SlowConnections slow(
      {server.Port(), settings.slow, settings.slow, settings.perAddress, std::chrono::seconds(1)});
  const int wanted = idleSockets + 2 * settings.slow;
  const auto until = Clock::now() + std::chrono::seconds(30);
  while (OpenSockets(pid) < wanted && Clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  PrintSlow("before", slow.Counts(), pid);

  std::vector<double> millis;
  int unanswered = 0;
  const auto start = Clock::now();
  for (int i = 0; i < settings.requests; ++i) {
    const auto t0 = Clock::now();
    const bool answered = AskUrl(server.Port());
    const auto t1 = Clock::now();
    if (answered)
      millis.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    else
      ++unanswered;
    std::this_thread::sleep_for(std::chrono::milliseconds(settings.pauseMs));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  PrintSlow("after ", slow.Counts(), pid);
  std::printf("  answered %zu of %d in %.1f s; p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
              millis.size(), settings.requests, seconds, Percentile(millis, 0.5),
              Percentile(millis, 0.99), millis.empty() ? 0.0 : Percentile(millis, 1.0));
  std::printf("  not answered: %d\n", unanswered);
}

// Waits until the server's sockets are back to `idle` and prints its VmRSS then.
void PrintAtRest(const std::string& what, pid_t pid, int idle, std::int64_t peak,
                 std::int64_t base) {
  const auto start = Clock::now();
  const int sockets = WaitForSockets(pid, idle, kRestBound);
  const double waited = std::chrono::duration<double>(Clock::now() - start).count();
  const std::int64_t rest = ResidentKiB(pid);
  std::printf(
      "  %s:\n    at rest %lld KiB (%+.1f %% of idle), peak %lld KiB; sockets %d (idle %d) "
      "after %.1f s, descriptors %d\n",
      what.c_str(), static_cast<long long>(rest),
      100.0 * static_cast<double>(rest - base) / static_cast<double>(base),
      static_cast<long long>(peak), sockets, idle, waited, OpenDescriptors(pid));
}

// `count` connections each post GetURL and close, in rounds of `round` open at once, from
// `round / perAddress` addresses from 127.0.0.2. Returns the answered ones.
int Churn(int port, int count, int round, int perAddress) {
  int answered = 0;
  for (int done = 0; done < count; done += round) {
    const int now = std::min(round, count - done);
    std::vector<std::unique_ptr<RawHttpClient>> clients;
    clients.reserve(static_cast<std::size_t>(now));
    for (int i = 0; i < now; ++i) {
      try {
        clients.push_back(
            std::make_unique<RawHttpClient>(port, "127.0.0." + std::to_string(2 + i / perAddress)));
      } catch (const std::exception&) {
        clients.push_back(nullptr);
      }
    }
    const std::string request = GetUrlRequest();
    for (auto& client : clients)
      if (client && !client->Send(request)) client.reset();
    for (auto& client : clients) {
      if (!client) continue;
      const auto response = client->ReadResponse();
      if (response && response->status == 200) ++answered;
    }
  }
  return answered;
}

// Posts `count` bodies at once, half exactly at the limit and half one byte over. Prints the
// statuses that came back (0: none).
void Flood(int port, int count) {
  // A GetURL whose key fills the body, so that the server parses all of it.
  const std::string empty = GetUrlBody("");
  const std::size_t cut = empty.find("</urlKey>");
  std::vector<std::string> requests;
  for (std::uint64_t size : {kBodyLimit, kBodyLimit + 1}) {
    std::string body = empty.substr(0, cut);
    body.append(size - empty.size(), 'k');
    body += empty.substr(cut);
    requests.push_back(plexon::testing::SoapPost(kSupportPath, kGetUrlAction, body));
  }
  std::vector<int> statuses(static_cast<std::size_t>(count), 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) {
    threads.emplace_back([&, i] {
      try {
        RawHttpClient client(port, "127.0.0." + std::to_string(2 + i));
        client.Send(requests[static_cast<std::size_t>(i % 2)]);
        const auto response = client.ReadResponse();
        statuses[static_cast<std::size_t>(i)] = response ? response->status : 0;
      } catch (const std::exception&) {
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  std::printf("  flood replies (at the limit | one byte over):");
  for (int parity = 0; parity < 2; ++parity) {
    std::printf(parity == 0 ? " " : " | ");
    for (int i = parity; i < count; i += 2)
      std::printf("%d ", statuses[static_cast<std::size_t>(i)]);
  }
  std::printf("\n");
}

void MeasureMemory(const Settings& settings) {
  ServerUnderTest server(settings.server);
  const pid_t pid = server.Pid();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const int idle = OpenSockets(pid);
  const std::int64_t base = ResidentKiB(pid);
  std::printf(
      "memory (VmRSS of the server):\n  idle after start:\n    %lld KiB; sockets %d, "
      "descriptors %d\n",
      static_cast<long long>(base), idle, OpenDescriptors(pid));

  int warmAnswered = 0;
  for (int i = 0; i < 10; ++i)
    warmAnswered += AskUrl(server.Port()) ? 1 : 0;
  PrintAtRest("after 10 requests (" + std::to_string(warmAnswered) + " answered)", pid, idle,
              ResidentKiB(pid), base);

  // Twice: what the first round adds and the second does not is warm-up, not a leak.
  for (int run = 1; run <= 2; ++run) {
    PeakSampler peak(pid);
    const int answered = Churn(server.Port(), settings.churn, 1000, settings.perAddress);
    const std::int64_t top = peak.Stop();
    PrintAtRest(
        ("after " + std::string(run == 1 ? "" : "another ") + std::to_string(settings.churn) +
         " connections (" + std::to_string(answered) + " answered)"),
        pid, idle, top, base);
  }
  {
    PeakSampler peak(pid);
    Flood(server.Port(), settings.floods);
    const std::int64_t top = peak.Stop();
    PrintAtRest("after " + std::to_string(settings.floods) + " bodies of 16 MiB", pid, idle, top,
                base);
  }
}

int Number(const char* text) {
  return std::atoi(text);
}

Settings ReadSettings(int argc, char** argv) {
  Settings settings;
  settings.server = (fs::read_symlink("/proc/self/exe").parent_path() / "plexon-server").string();
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    const char* value = argv[i + 1];
    if (name == "--server")
      settings.server = value;
    else if (name == "--only")
      settings.only = value;
    else if (name == "--requests")
      settings.requests = Number(value);
    else if (name == "--pause-ms")
      settings.pauseMs = Number(value);
    else if (name == "--slow")
      settings.slow = Number(value);
    else if (name == "--per-address")
      settings.perAddress = Number(value);
    else if (name == "--churn")
      settings.churn = Number(value);
    else if (name == "--floods")
      settings.floods = Number(value);
    else
      throw std::invalid_argument("unknown option " + name);
  }
  if (argc % 2 == 0) throw std::invalid_argument("an option without a value");
  return settings;
}

// Two thousand slow connections and a thousand at once in a churn round need more than the
// usual 1,024 descriptors.
void RaiseOpenFiles() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Settings settings = ReadSettings(argc, argv);
    RaiseOpenFiles();
    std::printf("server: %s\n", settings.server.c_str());
    if (settings.only.empty() || settings.only == "latency") MeasureLatency(settings);
    if (settings.only.empty() || settings.only == "memory") MeasureMemory(settings);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "front_abuse_bench: %s\n", error.what());
    return 1;
  }
}
