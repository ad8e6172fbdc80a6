/*
 * Runs the admin command line: RunAdmin parses the words against a fixed option list, prints the
 * usage on --help, requires --database and a command word, opens the store and hands it to Run,
 * which dispatches on the first positional word. Bad input is thrown inside as a Failure and ends
 * with exit code 2, store errors with 1, and a remove that finds nothing returns 3.
 */
#include "program/admin_command.h"

#include <functional>
#include <map>

#include "common/number_text.h"
#include "common/time_text.h"
#include "program/arguments.h"
#include "program/exit_codes.h"
#include "report/record_export.h"
#include "store/store.h"

namespace plexon {

namespace {

// Printed to out on --help and to err after an argument error found before the store opens.
constexpr const char* kUsage =
    "usage: plexon-server admin --database <sqlite file | postgresql://...> <command>\n"
    "commands:\n"
    "  set-url <key> <url> [--product <id>]       keep a URL under a key (for one product)\n"
    "  remove-url <key> [--product <id>]\n"
    "  list-urls\n"
    "  set-setting <id> <value> [--site-key <key>] keep a server setting (for one site key)\n"
    "  remove-setting <id> [--site-key <key>]\n"
    "  list-settings\n"
    "  usage [--from <date>] [--to <date>] [--product <id>] [--user <name>] [--host <name>]\n"
    "        [--format table|csv|json]            stored records whose period starts in the range\n"
    "  prune --before <date>                      remove records whose period ended before it\n"
    "dates: YYYY-MM-DD (UTC; --to takes the whole day) or YYYY-MM-DDTHH:MM[:SS]Z\n"
    "exit codes: 0 done, 1 database failure, 2 bad arguments, 3 nothing to remove\n";

// Thrown for an unusable argument found after parsing; RunAdmin writes its message to err and
// returns exit code 2.
struct Failure {
  std::string message;
};

// The option as a number, or a bad-arguments failure.
template <typename Number>
std::optional<Number> NumberOption(const Arguments& arguments, std::string_view name) {
  // An absent option gives nothing rather than a failure, so the caller picks the default; only
  // present but unreadable text fails.
  const std::string* text = arguments.Option(name);
  if (!text) return std::nullopt;
  const auto number = ReadNumber<Number>(*text);
  if (!number) throw Failure{"--" + std::string(name) + " takes a number, not '" + *text + "'"};
  return number;
}

std::optional<int64_t> DateOption(const Arguments& arguments, std::string_view name,
                                  bool wholeDay) {
  const std::string* text = arguments.Option(name);
  if (!text) return std::nullopt;
  const auto seconds = ParseDateArgument(*text);
  if (!seconds) throw Failure{"--" + std::string(name) + ": bad date '" + *text + "'"};
  // Only --to asks for the whole day, and only the bare YYYY-MM-DD form has 10 characters, so a
  // date-only --to moves 86400 seconds on to the next midnight, while a --to with a time is used
  // as given.
  return wholeDay && text->size() == 10 ? *seconds + 86400 : *seconds;
}

void ExpectWords(const Arguments& arguments, std::size_t count) {
  // positional[0] is the command itself, hence count + 1; RunAdmin makes sure it exists. Extra
  // words fail just like missing ones.
  if (arguments.positional.size() != count + 1)
    throw Failure{arguments.positional[0] + " takes " + std::to_string(count) + " argument(s)"};
}

int Run(Store& store, const Arguments& arguments, std::ostream& out) {
  const std::string& command = arguments.positional[0];
  const auto& words = arguments.positional;
  // Read before the dispatch, so an unreadable --product fails every command, even those that
  // ignore it; when absent, the URL commands use product 0.
  const int32_t product = NumberOption<int32_t>(arguments, "product").value_or(0);
  const std::string* siteKey = arguments.Option("site-key");
  if (command == "set-url") {
    ExpectWords(arguments, 2);
    store.SetUrl({words[1], product, words[2]});
    return kExitOk;
  }
  if (command == "remove-url") {
    ExpectWords(arguments, 1);
    return store.RemoveUrl(words[1], product) ? kExitOk : kExitNotFound;
  }
  if (command == "list-urls") {
    ExpectWords(arguments, 0);
    for (const UrlEntry& entry : store.ListUrls())
      out << entry.key << '\t' << entry.productId << '\t' << entry.url << '\n';
    return kExitOk;
  }
  if (command == "set-setting" || command == "remove-setting") {
    // The word count is checked before the id is read, so words[1] and, for set-setting, words[2]
    // exist.
    ExpectWords(arguments, command == "set-setting" ? 2 : 1);
    const auto id = ReadNumber<int64_t>(words[1]);
    if (!id) throw Failure{"a setting id is a number, not '" + words[1] + "'"};
    if (command == "remove-setting")
      return store.RemoveSetting(*id, siteKey ? *siteKey : "") ? kExitOk : kExitNotFound;
    store.SetSetting({*id, siteKey ? *siteKey : "", words[2]});
    return kExitOk;
  }
  if (command == "list-settings") {
    ExpectWords(arguments, 0);
    for (const SettingEntry& entry : store.ListSettings())
      out << entry.settingId << '\t' << (entry.siteKey.empty() ? "*" : entry.siteKey) << '\t'
          << entry.value << '\n';
    return kExitOk;
  }
  if (command == "usage") {
    ExpectWords(arguments, 0);
    UsageFilter filter;
    filter.from = DateOption(arguments, "from", false);
    filter.to = DateOption(arguments, "to", true);
    // Unlike the URL commands, an absent --product leaves the filter unset here instead of 0.
    filter.productId = NumberOption<int32_t>(arguments, "product");
    if (const std::string* user = arguments.Option("user")) filter.userName = *user;
    if (const std::string* host = arguments.Option("host")) filter.hostName = *host;
    const std::string* format = arguments.Option("format");
    static const std::map<std::string, ExportFormat, std::less<>> kFormats = {
        {"table", ExportFormat::Table}, {"csv", ExportFormat::Csv}, {"json", ExportFormat::Json}};
    // No --format means table; any other word fails before anything is exported.
    const auto found = kFormats.find(format ? *format : "table");
    if (found == kFormats.end()) throw Failure{"--format is table, csv or json"};
    ExportRecords(store, filter, found->second, out);
    return kExitOk;
  }
  if (command == "prune") {
    ExpectWords(arguments, 0);
    const auto before = DateOption(arguments, "before", false);
    if (!before) throw Failure{"prune needs --before <date>"};
    out << "removed " << store.Prune(*before) << " records\n";
    return kExitOk;
  }
  // Reached only after the store has opened, so an unknown command against a database that cannot
  // be opened reports the store error with exit code 1.
  throw Failure{"unknown command '" + command + "'"};
}

}  // namespace

int RunAdmin(std::span<const std::string> words, std::ostream& out, std::ostream& err) {
  std::string error;
  const auto arguments = ParseArguments(
      words, {"database", "product", "site-key", "from", "to", "user", "host", "format", "before"},
      error);
  // --help counts only when parsing succeeded, and it is checked before --database, so it needs no
  // database.
  if (arguments && arguments->help) {
    out << kUsage;
    return kExitOk;
  }
  const std::string* database = arguments ? arguments->Option("database") : nullptr;
  // Each check runs only if the earlier ones passed, so error holds the first problem, the
  // parser's own included.
  if (arguments && !database) error = "--database is required";
  if (arguments && database && arguments->positional.empty()) error = "no command given";
  if (!error.empty()) {
    err << "plexon-server admin: " << error << '\n' << kUsage;
    return kExitBadArguments;
  }
  try {
    const std::unique_ptr<Store> store = OpenStore(*database);
    return Run(*store, *arguments, out);
  } catch (const Failure& failure) {
    err << "plexon-server admin: " << failure.message << '\n';
    return kExitBadArguments;
  } catch (const StoreError& storeError) {
    err << "plexon-server admin: " << storeError.what() << '\n';
    return kExitFailed;
  }
}

}  // namespace plexon
