/*
 * Turns the parsed serve command line into FrontOptions: ReadFrontOptions reads the listen
 * address, the TLS pair and then every limit, each limit starting from the value the options
 * already hold and replaced only by a present, in-range option. Each failure is thrown as a
 * BadArgument naming the option and its value. ServeOptionNames gives ParseArguments the names
 * read here, and ServeUsage prints those options with defaults taken from ServerLimits.
 */
#include "program/serve_options.h"

#include <array>
#include <chrono>
#include <limits>

#include "common/number_text.h"

namespace plexon {

namespace {

// Every name ParseArguments accepts for serve; an option read below but missing here would be
// rejected as unknown before it could be read.
constexpr std::array<std::string_view, 15> kNames = {"listen",
                                                     "database",
                                                     "tls-cert",
                                                     "tls-key",
                                                     "site-keys",
                                                     "log",
                                                     "max-body",
                                                     "threads",
                                                     "head-timeout",
                                                     "body-min-rate",
                                                     "max-headers",
                                                     "max-connections",
                                                     "max-connections-per-address",
                                                     "keep-alive-requests",
                                                     "shutdown-timeout"};

// Upper bound of --threads, matching the 1 to 256 in the usage text.
constexpr int kMaxThreads = 256;
// A day: longer deadlines are mistakes, and the milliseconds stay far from overflowing.
constexpr int64_t kMaxSeconds = 86'400;

// The fallback is returned unchecked; only a given value must read as a Number and lie within
// least and most, both inclusive.
template <typename Number>
Number NumberOption(const Arguments& arguments, std::string_view name, Number fallback,
                    Number least, Number most) {
  const std::string* text = arguments.Option(name);
  if (!text) return fallback;
  const auto value = ReadNumber<Number>(*text);
  if (!value || *value < least || *value > most)
    throw BadArgument{"--" + std::string(name) + ": bad value '" + *text + "' (" +
                      std::to_string(least) + " to " + std::to_string(most) + ")"};
  return *value;
}

std::chrono::milliseconds SecondsOption(const Arguments& arguments, std::string_view name,
                                        std::chrono::milliseconds fallback, int64_t least) {
  // The fallback passes through whole seconds, so the result is always a whole number of seconds,
  // the default included: a 1500 ms fallback comes back as 1000 ms. Values above kMaxSeconds fail.
  const auto seconds = NumberOption<int64_t>(
      arguments, name, std::chrono::duration_cast<std::chrono::seconds>(fallback).count(), least,
      kMaxSeconds);
  return std::chrono::seconds(seconds);
}

void ReadListen(const Arguments& arguments, FrontOptions& options) {
  const std::string* listen = arguments.Option("listen");
  if (!listen) throw BadArgument{"--listen is required"};
  // The last colon splits host from port, so "[::1]:8080" gives host "[::1]" and port 8080, and
  // the brackets are then stripped to leave "::1".
  const auto colon = listen->rfind(':');
  if (colon == std::string::npos) throw BadArgument{"--listen takes <host:port>"};
  options.host = listen->substr(0, colon);
  if (options.host.size() >= 2 && options.host.front() == '[' && options.host.back() == ']')
    options.host = options.host.substr(1, options.host.size() - 2);
  const auto port = ReadNumber<int>(std::string_view(*listen).substr(colon + 1));
  // Port 0 passes and takes a free port; an empty host as in ":8080", or a port that does not read
  // as a number, fails.
  if (options.host.empty() || !port || *port < 0 || *port > 65535)
    throw BadArgument{"--listen: bad address '" + *listen + "'"};
  options.port = *port;
}

void ReadLimits(const Arguments& arguments, FrontLimits& limits) {
  // Counts bounded by kMost have only the lower limit of 1.
  constexpr auto kMost = std::numeric_limits<std::size_t>::max();
  limits.headDeadline = SecondsOption(arguments, "head-timeout", limits.headDeadline, 1);
  // The body rate and the body size are capped at 2^40; the body size must also be at least 1024
  // bytes.
  limits.minBodyBytesPerSecond = NumberOption<std::uint64_t>(
      arguments, "body-min-rate", limits.minBodyBytesPerSecond, 1, std::uint64_t{1} << 40);
  limits.maxHeaderCount =
      NumberOption<std::size_t>(arguments, "max-headers", limits.maxHeaderCount, 1, 10'000);
  limits.maxBodyBytes = NumberOption<std::uint64_t>(arguments, "max-body", limits.maxBodyBytes,
                                                    1024, std::uint64_t{1} << 40);
  limits.maxConnections =
      NumberOption<std::size_t>(arguments, "max-connections", limits.maxConnections, 1, kMost);
  limits.maxConnectionsPerAddress = NumberOption<std::size_t>(
      arguments, "max-connections-per-address", limits.maxConnectionsPerAddress, 1, kMost);
  limits.maxRequestsPerConnection = NumberOption<std::size_t>(
      arguments, "keep-alive-requests", limits.maxRequestsPerConnection, 1, kMost);
  // The only limit that may be 0 seconds; head-timeout needs at least 1.
  limits.shutdownDeadline =
      SecondsOption(arguments, "shutdown-timeout", limits.shutdownDeadline, 0);
  limits.workerThreads =
      NumberOption<int>(arguments, "threads", limits.workerThreads, 1, kMaxThreads);
}

// Truncates to whole seconds for the usage text, so 1500 ms shows as 1.
std::string Seconds(std::chrono::milliseconds time) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(time).count());
}

}  // namespace

std::span<const std::string_view> ServeOptionNames() {
  // The span views the constexpr array, which lives for the whole program.
  return kNames;
}

std::string ServeUsage() {
  // The bracketed defaults are read from ServerLimits() each time the text is built.
  const FrontLimits limits = ServerLimits();
  return "usage: plexon-server serve --listen <host:port> --database <sqlite file | "
         "postgresql://...>\n"
         "                           [--tls-cert <file> --tls-key <file>] [--site-keys <file>]\n"
         "                           [--log <file>] [limits below]\n"
         "Prints \"listening on http://<host>:<port>\" (https with a certificate) as its first "
         "line;\n"
         "port 0 takes a free port; a port another socket holds ends it with exit code 1 and\n"
         "\"address already in use\". The log (JSON lines) goes to standard error or to --log.\n"
         "limits (default in brackets):\n"
         "  --head-timeout <s>       time for a request head, from its first byte [" +
         Seconds(limits.headDeadline) +
         "]\n"
         "  --body-min-rate <bytes/s> the rate a body must keep up, after " +
         Seconds(limits.bodyDeadlineBase) + " s [" + std::to_string(limits.minBodyBytesPerSecond) +
         "]\n"
         "  --max-headers <n>        header fields of a request [" +
         std::to_string(limits.maxHeaderCount) +
         "]\n"
         "  --max-body <bytes>       a service request's body, at least 1024 [" +
         std::to_string(limits.maxBodyBytes) +
         "]\n"
         "  --max-connections <n>    open connections, at most what open files allow [" +
         std::to_string(limits.maxConnections) +
         "]\n"
         "  --max-connections-per-address <n>  from one client address; more get 503 [" +
         std::to_string(limits.maxConnectionsPerAddress) +
         "]\n"
         "  --keep-alive-requests <n> requests on one connection [" +
         std::to_string(limits.maxRequestsPerConnection) +
         "]\n"
         "  --shutdown-timeout <s>   time requests in progress get after SIGTERM or SIGINT [" +
         Seconds(limits.shutdownDeadline) +
         "]\n"
         "  --threads <n>            workers that handle requests, 1 to 256 [" +
         std::to_string(limits.workerThreads) +
         "]\n"
         "SIGHUP reopens the --log file and re-reads --site-keys.\n"
         "exit codes: 0 stopped by SIGTERM or SIGINT, 1 database, socket or certificate failure,\n"
         "2 bad arguments\n";
}

FrontOptions ReadFrontOptions(const Arguments& arguments) {
  FrontOptions options;
  // --listen is read first, so its absence is reported before any other bad value.
  ReadListen(arguments, options);
  if (const std::string* cert = arguments.Option("tls-cert")) options.tlsCert = *cert;
  if (const std::string* key = arguments.Option("tls-key")) options.tlsKey = *key;
  // Both or neither: giving only one of --tls-cert and --tls-key fails.
  if (options.tlsCert.empty() != options.tlsKey.empty())
    throw BadArgument{"--tls-cert and --tls-key go together"};
  ReadLimits(arguments, options.limits);
  return options;
}

}  // namespace plexon
