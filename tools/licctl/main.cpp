// licctl: a command-line host of the Korvex metering client, built on its public interface only.
#include "base/project_version.h"
#include "base/text.h"
#include "commands.h"

namespace licctl {

// The usage screen of every licctl command; it always returns 2, so each command's argument errors
// end the process with exit code 2.
int Usage() {
  // The reg lines are compiled in only off Windows, where RegCommand hands the arguments to
  // licctl-reg; on Windows it refers the user to reg.exe instead.
  Print(
      u"usage: licctl <command> [options]\n"
      u"       licctl --version   prints the program's name and version\n"
      u"\n"
      u"  log --path <directory or file> [--level <-5..0>] [--text <message>]\n"
      u"      enables the severities at or above the level (default -5, all), places the\n"
      u"      diagnostic log and writes one message at each severity through the library\n"
      u"  settings [--product <id>] [--token-key <key> | --token <token>]\n"
      u"      shows the server, SSL and the proxy settings (the password only as set or not\n"
      u"      set); the proxy settings need the access token, computed from the key given\n"
      u"      here or in the environment variable LICCTL_TOKEN_KEY\n"
      u"  set-server <name[:port]>\n"
      u"  set-ssl <0|1> [--product <id>]\n"
      u"  set-proxy [--use 0|1] [--name <proxy>] [--needs-auth 0|1] [--user <name>]\n"
      u"            [--password <password> | --password -] [--product <id>]\n"
      u"      writes the given proxy settings; \"--password -\" reads the password from\n"
      u"      standard input\n"
      u"  host [--locale <id>]\n"
      u"      every host fact: user and host names, their SIDs, the account identifier, OS\n"
      u"      version, architecture, language and country of a locale (default 0x0409)\n"
      u"  attributes [--add <key>=<value>[,<metadata>]]... [--locale <n>] [--platform <n>]\n"
      u"             [--platform-version <v>] [--os-version <v>]\n"
      u"      the client-attributes string a product run with these attributes carries\n"
      u"  log-dir\n"
      u"      the usage-log directory the library uses\n"
      u"  start desktop|client|server --product <id> --version <v> --minutes <n>\n"
      u"        [--feature <text>] [--site-key <key>] [--host <name>] [--host-sid <sid>]\n"
      u"        [--user <name>] [--user-sid <sid>] [attribute options as for attributes]\n"
      u"        [--plain] [--log-dir <dir>] [--threshold <bytes>] [--stay <seconds>]\n"
      u"      meters one product run: prints the start entry point's result (101 accepted,\n"
      u"      -1 refused) and waits until the run is in the usage log (at most 10 s);\n"
      u"      client runs take --host, --host-sid, --user, --user-sid and --site-key, server\n"
      u"      runs --user, --user-sid and --site-key; --plain uses the form without\n"
      u"      attributes; --log-dir places the usage logs first; --threshold sets the shadow\n"
      u"      copy's size that requests delivery; --stay keeps the process, and with it the\n"
      u"      heartbeat of a desktop run, alive that many seconds\n"
      u"  runs [--minutes <n>] [--log-dir <dir>]\n"
      u"      the product runs of the usage log that ended within the last minutes (60)\n"
      u"  version --product <id> [--feature <text>]\n"
      u"      the version the product's last run recorded\n"
      u"  send-logs [--wait]\n"
      u"      starts the log transmitter; --wait waits until it has ended\n"
      u"  kill\n"
      u"      signals the event that ends the heartbeat thread of desktop runs\n"
      u"  url --key <key> [--product <id>]\n"
      u"      looks up a URL of the configured server's URL directory\n"
      u"  server-setting --id <n>\n"
      u"      reads one server setting of the installation's site from the configured server\n"
#if !defined(_WIN32)
      u"  reg query  <ROOT\\key> [/v <name> | /ve] [/s]\n"
      u"  reg add    <ROOT\\key> [/v <name> | /ve] [/t <type>] [/d <data>] [/f]\n"
      u"  reg delete <ROOT\\key> [/v <name> | /ve | /va] [/f]\n"
      u"      the configuration store, as Windows' reg.exe shows and changes the registry;\n"
      u"      ROOT is HKCU or HKLM; types REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD,\n"
      u"      REG_QWORD, REG_BINARY\n"
#endif
  );
  return 2;
}

namespace {

// Dispatches on the first argument; --version is recognised only in that place.
int Run(const Args& args) {
  if (args.empty()) return Usage();
  const std::u16string& command = args[0];
  if (command == u"--version") {
    std::u16string line = u"licctl ";
    line += korvex::kProjectVersionU16;
    line += u"\n";
    Print(line);
    return 0;
  }
  // Each command receives the arguments after its name, so its option lookups and count checks
  // start at zero.
  const Args rest(args.begin() + 1, args.end());
  // The comparisons are exact and case-sensitive, so "Log" is no command.
  if (command == u"log") return LogCommand(rest);
  if (command == u"settings") return SettingsCommand(rest);
  if (command == u"set-server") return SetServerCommand(rest);
  if (command == u"set-ssl") return SetSslCommand(rest);
  if (command == u"set-proxy") return SetProxyCommand(rest);
  if (command == u"host") return HostCommand(rest);
  if (command == u"attributes") return AttributesCommand(rest);
  if (command == u"log-dir") return LogDirectoryCommand(rest);
  if (command == u"start") return StartCommand(rest);
  if (command == u"runs") return RunsCommand(rest);
  if (command == u"version") return VersionCommand(rest);
  if (command == u"send-logs") return SendLogsCommand(rest);
  if (command == u"kill") return KillCommand(rest);
  if (command == u"url") return UrlCommand(rest);
  if (command == u"server-setting") return ServerSettingCommand(rest);
  // Off Windows this replaces the process with licctl-reg and returns only if that cannot be
  // started.
  if (command == u"reg") return RegCommand(rest);
  // An unknown command and an empty argument list both end in the usage screen with 2.
  return Usage();
}

}  // namespace
}  // namespace licctl

#if defined(_WIN32)
// On Windows wchar_t is 16 bits and wide arguments are UTF-16, so they are taken over unit for
// unit as char16_t.
int wmain(int argc, wchar_t** argv) {
  licctl::Args args;
  for (int i = 1; i < argc; ++i)
    args.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
  return licctl::Run(args);
}
#else
// Elsewhere arguments arrive as bytes and are converted from UTF-8; argv[0], the program's own
// name, is skipped on both platforms.
int main(int argc, char** argv) {
  licctl::Args args;
  for (int i = 1; i < argc; ++i)
    args.push_back(korvex::Utf8ToUtf16(argv[i]));
  return licctl::Run(args);
}
#endif
