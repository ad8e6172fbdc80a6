// licctl start, runs, version, send-logs, kill: product runs through the library's start entry
// points and the usage log they are written to.
#include <tarnell/korvex.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>
#include <thread>

#include "attribute_options.h"
#include "base/text.h"
#include "commands.h"
#include "logrelay/exit_status.h"

namespace licctl {

namespace {

// Copies a NUL-terminated library string into a std::u16string.
std::u16string Text(const LC_WCHAR* text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text));
}

// The options of `start`, parsed: texts by option name, the attribute options in their order.
struct StartOptions {
  // desktop, client or server; ParseStart accepts nothing else.
  std::u16string type;
  // Each start option at most once, keyed by its spelling with the dashes.
  std::map<std::u16string, std::u16string> values;
  // Attribute options and their values in pairs, in the order given, for BuildAttributes.
  Args attributeOptions;
  bool plain = false;

  // nullptr for an absent option, which is then passed to the library as a null argument; the
  // pointer refers into values and stays valid while this object lives.
  const LC_WCHAR* Get(const std::u16string& name) const {
    const auto it = values.find(name);
    return it == values.end() ? nullptr : W(it->second);
  }
};

// All run types take the shared options; server runs add --site-key, --user and --user-sid, and
// client runs also --host and --host-sid.
bool IsStartOption(const std::u16string& type, const std::u16string& option) {
  if (option == u"--product" || option == u"--version" || option == u"--minutes" ||
      option == u"--feature" || option == u"--log-dir" || option == u"--stay" ||
      option == u"--threshold") {
    return true;
  }
  if (type == u"desktop") return false;
  if (option == u"--site-key" || option == u"--user" || option == u"--user-sid") return true;
  return type == u"client" && (option == u"--host" || option == u"--host-sid");
}

// Nothing when the arguments do not form a start command.
std::optional<StartOptions> ParseStart(const Args& args) {
  if (args.empty()) return std::nullopt;
  StartOptions options;
  options.type = args[0];
  if (options.type != u"desktop" && options.type != u"client" && options.type != u"server") {
    return std::nullopt;
  }
  // Every option but --plain takes the next argument, so an option in last place fails; a start
  // option given twice fails through emplace, while attribute options may repeat.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::u16string& option = args[i];
    if (option == u"--plain") {
      options.plain = true;
      continue;
    }
    if (i + 1 == args.size()) return std::nullopt;
    const std::u16string& value = args[++i];
    if (IsAttributeOption(option)) {
      options.attributeOptions.push_back(option);
      options.attributeOptions.push_back(value);
    } else if (!IsStartOption(options.type, option) ||
               !options.values.emplace(option, value).second) {
      return std::nullopt;
    }
  }
  // --product, --version and --minutes are required for every run type.
  const bool complete = options.values.count(u"--product") && options.values.count(u"--version") &&
                        options.values.count(u"--minutes");
  // The plain forms take no attributes: they attach this machine's defaults.
  if (!complete || (options.plain && !options.attributeOptions.empty())) return std::nullopt;
  return options;
}

// A non-negative number option; `fallback` when absent, nothing when it is not one.
std::optional<int32_t> Count(const StartOptions& options, const std::u16string& name,
                             int32_t fallback) {
  const auto it = options.values.find(name);
  if (it == options.values.end()) return fallback;
  const std::optional<int32_t> number = ParseInt(it->second);
  if (!number || *number < 0) return std::nullopt;
  return number;
}

// Picks the entry point by run type and --plain, stores its name in entry for the report, and
// returns the library's result; the plain forms receive no attributes.
int32_t Start(const StartOptions& options, int32_t product, uint32_t minutes,
              const ClientAttributesStruct* attributes, std::u16string& entry) {
  const LC_WCHAR* version = options.Get(u"--version");
  const LC_WCHAR* feature = options.Get(u"--feature");
  const LC_WCHAR* siteKey = options.Get(u"--site-key");
  const LC_WCHAR* user = options.Get(u"--user");
  const LC_WCHAR* userSid = options.Get(u"--user-sid");
  if (options.type == u"desktop") {
    entry = options.plain ? u"LicenseClient_StartDesktopLicense"
                          : u"LicenseClient_StartDesktopLicense3";
    return options.plain
               ? LicenseClient_StartDesktopLicense(product, version, minutes, feature)
               : LicenseClient_StartDesktopLicense3(product, version, minutes, feature, attributes);
  }
  if (options.type == u"client") {
    const LC_WCHAR* host = options.Get(u"--host");
    const LC_WCHAR* hostSid = options.Get(u"--host-sid");
    entry =
        options.plain ? u"LicenseClient_StartClientLicense" : u"LicenseClient_StartClientLicense3";
    return options.plain
               ? LicenseClient_StartClientLicense(product, version, minutes, host, hostSid, user,
                                                  userSid, siteKey, feature)
               : LicenseClient_StartClientLicense3(product, version, minutes, host, hostSid, user,
                                                   userSid, siteKey, feature, attributes);
  }
  entry =
      options.plain ? u"LicenseClient_StartServerLicense" : u"LicenseClient_StartServerLicense3";
  return options.plain ? LicenseClient_StartServerLicense(product, version, minutes, user, userSid,
                                                          siteKey, feature)
                       : LicenseClient_StartServerLicense3(product, version, minutes, user, userSid,
                                                           siteKey, feature, attributes);
}

}  // namespace

int StartCommand(const Args& args) {
  const std::optional<StartOptions> options = ParseStart(args);
  if (!options) return Usage();
  // --product may be any number, negatives included, while Count requires a non-negative
  // --minutes, --stay and --threshold.
  const std::optional<int32_t> product = ParseInt(options->values.at(u"--product"));
  const std::optional<int32_t> minutes = Count(*options, u"--minutes", 0);
  const std::optional<int32_t> stay = Count(*options, u"--stay", 0);
  // -1 can only come from an absent --threshold, since a given negative is refused, so it means
  // the threshold is left unset.
  const std::optional<int32_t> threshold = Count(*options, u"--threshold", -1);
  if (!product || !minutes || !stay || !threshold) return Usage();

  // The library uses the directory as given, from the next run on, and does not create it.
  if (const LC_WCHAR* directory = options->Get(u"--log-dir")) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(Text(directory)), error);
    if (error) {
      PrintError(u"licctl: the usage-log directory cannot be created: " +
                 options->values.at(u"--log-dir") + u"\n");
      return 1;
    }
    const int32_t status = LicenseClient_SetLicenseLogFilePath(directory);
    if (status != LC_OK) {
      PrintError(u"licctl: the usage-log directory was refused (" + StatusText(status) + u")\n");
      return 1;
    }
  }
  // The threshold lives in this process only, so it is an option of the run it applies to.
  if (*threshold >= 0) LicenseClient_GPFunc(GP_LOG_SIZE_THRESHOLD, &*threshold, nullptr);

  // Stays nullptr without attribute options, so the attribute forms then get no attribute set.
  ClientAttributesStruct* attributes = nullptr;
  if (!options->attributeOptions.empty()) {
    const int built = BuildAttributes(options->attributeOptions, &attributes);
    // A nonzero result from BuildAttributes becomes the exit code.
    if (built != 0) return built;
  }
  std::u16string entry;
  const int32_t result =
      Start(*options, *product, static_cast<uint32_t>(*minutes), attributes, entry);
  // The library reads the set only during the call.
  LicenseClient_FreeClientAttributesStruct(&attributes);
  // Any result other than LC_RUN_ACCEPTED is reported as refused, and the command then exits with
  // 1.
  Print(entry + u": " + StatusText(result) +
        (result == LC_RUN_ACCEPTED ? u" (accepted)\n" : u" (refused)\n"));
  // Shown at once, also while the process stays.
  std::fflush(stdout);
  if (result != LC_RUN_ACCEPTED) return 1;
  // The start returned once its run was written; only the heartbeat's later lines need the
  // process to stay.
  if (*stay > 0) std::this_thread::sleep_for(std::chrono::seconds(*stay));
  return 0;
}

int RunsCommand(const Args& args) {
  const std::optional<std::u16string> minutesText = Option(args, u"--minutes");
  const std::optional<std::u16string> directory = Option(args, u"--log-dir");
  // 60 minutes when --minutes is absent; the count check rejects any other option.
  const std::optional<int32_t> minutes = minutesText ? ParseInt(*minutesText) : 60;
  if (!minutes || args.size() != (minutesText ? 2u : 0u) + (directory ? 2u : 0u)) return Usage();
  // Unlike start, this command does not create the directory.
  if (directory && LicenseClient_SetLicenseLogFilePath(W(*directory)) != LC_OK) {
    PrintError(u"licctl: the usage-log directory was refused\n");
    return 1;
  }
  LicenseClientProductRunList* runs = nullptr;
  const int32_t status = LicenseClient_GetLastProductsRun(*minutes, &runs);
  if (status != LC_OK) {
    PrintError(u"licctl: the recent runs cannot be read (" + StatusText(status) + u")\n");
    return 1;
  }
  // A null list together with LC_OK means no run ended within the window.
  if (!runs) {
    Print(u"no recent runs\n");
    return 0;
  }
  for (int32_t i = 0; i < runs->count; ++i) {
    const LicenseClientProductRun& run = runs->runs[i];
    LC_WCHAR attributes[1024] = {};
    // Each run's attributes are rendered into a 1024-unit buffer; a failure is shown in that run's
    // line instead of ending the listing.
    const int32_t rendered =
        LicenseClient_GetClientAttributesString(run.clientAttributes, attributes, 1024);
    Print(Text(run.productIdText) + u" \"" + Text(run.productName) + u"\" feature \"" +
          Text(run.featureString) + u"\" version " + Text(run.version) + u" attributes " +
          (rendered == LC_OK ? Text(attributes) : u"(error " + StatusText(rendered) + u")") +
          u"\n");
  }
  // The list is freed once all runs are printed.
  LicenseClient_FreeProductRunList(&runs);
  return 0;
}

int VersionCommand(const Args& args) {
  const std::optional<std::u16string> productText = Option(args, u"--product");
  const std::optional<std::u16string> feature = Option(args, u"--feature");
  const std::optional<int32_t> product = productText ? ParseInt(*productText) : std::nullopt;
  // --product is required and --feature is optional, passed as null when absent.
  if (!product || args.size() != 2u + (feature ? 2u : 0u)) return Usage();
  LC_WCHAR version[256];
  const int32_t status =
      LicenseClient_GetVersion(version, 256, *product, feature ? W(*feature) : nullptr);
  if (status != LC_OK) {
    PrintError(u"licctl: no version (" + StatusText(status) + u")\n");
    return 1;
  }
  Print(Text(version) + u"\n");
  return 0;
}

int SendLogsCommand(const Args& args) {
  // --wait is the only argument allowed.
  const bool wait = HasFlag(args, u"--wait");
  if (args.size() != (wait ? 1u : 0u)) return Usage();
  // 1 asks the library to wait for the transmitter; without it licctl reports the start and exits
  // with 0.
  const int32_t status = LicenseClient_SendLogs(wait ? 1 : 0);
  if (status != LC_OK) {
    PrintError(u"licctl: the log transmitter was not started (" + StatusText(status) + u")\n");
    return 1;
  }
  if (!wait) {
    Print(u"the log transmitter was started (0)\n");
    return 0;
  }
  int32_t exitCode = 0;
  // After the wait the transmitter's exit code is fetched; if that fails, licctl exits with 1.
  if (LicenseClient_GetTransmitterExitCode(&exitCode) != LC_OK) {
    PrintError(u"licctl: the log transmitter's outcome is not known\n");
    return 1;
  }
  // The transmitter's exit code in words; licctl then exits with it.
  Print(u"the log transmitter has run: " + std::u16string(logrelay::Describe(exitCode)) + u" (" +
        korvex::Utf8ToUtf16(std::to_string(exitCode)) + u")\n");
  return exitCode;
}

int KillCommand(const Args& args) {
  if (!args.empty()) return Usage();
  const int32_t status = LicenseClient_SignalKillEvent();
  if (status == LC_OK) {
    Print(u"the heartbeat's kill event was signalled\n");
    return 0;
  }
  // LC_E_NOT_FOUND is reported as no running heartbeat and other failures with their status; both
  // exit with 1.
  PrintError(status == LC_E_NOT_FOUND
                 ? std::u16string(u"licctl: no heartbeat is running\n")
                 : u"licctl: the kill event cannot be signalled (" + StatusText(status) + u")\n");
  return 1;
}

}  // namespace licctl
