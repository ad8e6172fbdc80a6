// The administration's command line as scripts use it: what each command prints and its exit
// code.
#include "program/admin_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "program/exit_codes.h"
#include "seeded_store.h"

namespace plexon {
namespace {

// Each test gets its own seeded store, and every Admin call in a test acts on the same database,
// so commands see what earlier ones stored.
class AdminCommandTest : public ::testing::Test {
 protected:
  // Runs `admin --database <the seeded store> words...`; the output lands in out and err.
  int Admin(std::vector<std::string> words) {
    // The streams are emptied first, so out and err hold only what the latest command printed.
    out.str("");
    err.str("");
    // The database option goes before the command word.
    words.insert(words.begin(), {"--database", (seeded.dir() / "usage.db").string()});
    return RunAdmin(words, out, err);
  }

  test::SeededStore seeded;
  // How often `c` occurs in what the last command printed.
  long Count(char c) const {
    const std::string text = out.str();
    return std::count(text.begin(), text.end(), c);
  }

  std::ostringstream out;
  std::ostringstream err;
};

TEST_F(AdminCommandTest, KeepsUrlsAndSettings) {
  EXPECT_EQ(kExitOk, Admin({"set-url", "help", "https://all.example/"}));
  EXPECT_EQ(kExitOk, Admin({"set-url", "help", "https://4711.example/", "--product", "4711"}));
  EXPECT_EQ(kExitOk, Admin({"set-setting", "3", "on", "--site-key", "SITE-1"}));
  EXPECT_EQ(kExitOk, Admin({"set-setting", "3", "off"}));
  EXPECT_EQ(kExitOk, Admin({"list-urls"}));
  // A URL set without --product is listed under product 0.
  EXPECT_EQ("help\t0\thttps://all.example/\nhelp\t4711\thttps://4711.example/\n", out.str());
  EXPECT_EQ(kExitOk, Admin({"list-settings"}));
  // A setting without --site-key is listed with '*'.
  EXPECT_EQ("3\t*\toff\n3\tSITE-1\ton\n", out.str());
  EXPECT_EQ(kExitOk, Admin({"remove-url", "help", "--product", "4711"}));
  // Removing it a second time, or removing a site key that was never set, exits with
  // kExitNotFound.
  EXPECT_EQ(kExitNotFound, Admin({"remove-url", "help", "--product", "4711"}));
  EXPECT_EQ(kExitNotFound, Admin({"remove-setting", "3", "--site-key", "SITE-2"}));
  EXPECT_EQ(kExitOk, Admin({"remove-setting", "3"}));
  // The comma operator runs Admin before reading out, and discards the exit code.
  EXPECT_EQ(std::string("help\t0\thttps://all.example/\n"), (Admin({"list-urls"}), out.str()));
}

TEST_F(AdminCommandTest, ListsAndPrunesUsage) {
  // Each entry in .ends becomes one record, so these two Adds give 2 + 1 = 3 JSON objects.
  seeded.Add({.productId = 4711,
              .userName = "mara",
              .start = "2026-12-01T08:00",
              .ends = {"2026-12-01T09:00", "2026-12-01T10:00"}});
  seeded.Add({.productId = 815,
              .userName = "o\"brien, jr",
              .start = "2026-12-05T08:00",
              .ends = {"2026-12-05T08:30"}});

  EXPECT_EQ(kExitOk, Admin({"usage", "--format", "json"}));
  const std::string json = out.str();
  EXPECT_EQ('[', json.front());
  EXPECT_EQ(3, std::count(json.begin(), json.end(), '{')) << json;
  // JSON escapes the quote with a backslash. CSV doubles it and quotes the field because the name
  // holds a comma.
  EXPECT_NE(std::string::npos, json.find("\"userName\":\"o\\\"brien, jr\"")) << json;
  EXPECT_NE(std::string::npos, json.find("\"startTime\":\"2026-12-01T08:00:00Z\""));

  EXPECT_EQ(kExitOk, Admin({"usage", "--format", "csv", "--product", "815"}));
  const std::string csv = out.str();
  EXPECT_EQ(0u, csv.rfind("record_id,batch_id,product_id,", 0));
  // One heading line plus the single product-815 record.
  EXPECT_EQ(2, std::count(csv.begin(), csv.end(), '\n')) << csv;
  EXPECT_NE(std::string::npos, csv.find(",\"o\"\"brien, jr\","));

  // --to takes its whole day; --from starts at midnight.
  EXPECT_EQ(kExitOk, Admin({"usage", "--format", "json", "--to", "2026-12-01"}));
  EXPECT_EQ(2, Count('{'));
  EXPECT_EQ(kExitOk,
            Admin({"usage", "--format", "json", "--from", "2026-12-02", "--user", "o\"brien, jr"}));
  EXPECT_EQ(1, Count('{'));
  EXPECT_EQ(kExitOk, Admin({"usage", "--format", "json", "--host", "nobody"}));
  EXPECT_EQ("[]\n", out.str());

  // Both records of 2026-12-01 fall before the cutoff, leaving only the one of 2026-12-05.
  EXPECT_EQ(kExitOk, Admin({"prune", "--before", "2026-12-02"}));
  EXPECT_EQ("removed 2 records\n", out.str());
  EXPECT_EQ(kExitOk, Admin({"usage"}));
  EXPECT_EQ(2, Count('\n'));  // heading and one record
}

TEST_F(AdminCommandTest, RefusesWhatItCannotRead) {
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"drop-everything"},
      {"set-url", "only-a-key"},
      {"set-url", "k", "u", "--product", "twelve"},
      {"set-setting", "x", "v"},
      {"usage", "--format", "xml"},
      {"usage", "--from", "2026-13-01"},
      {"prune"},
      {"list-urls", "--colour", "red"},
  };
  // Every unreadable command line must exit with kExitBadArguments and explain why on err.
  for (const auto& words : bad) {
    EXPECT_EQ(kExitBadArguments, Admin(words)) << ::testing::PrintToString(words);
    EXPECT_FALSE(err.str().empty());
  }
  std::ostringstream help, none;
  EXPECT_EQ(kExitOk, RunAdmin(std::vector<std::string>{"--help"}, help, none));
  EXPECT_NE(std::string::npos, help.str().find("prune --before"));
  // Without --database even a valid command is refused.
  EXPECT_EQ(kExitBadArguments, RunAdmin(std::vector<std::string>{"list-urls"}, help, none));
}

}  // namespace
}  // namespace plexon
