// LogUsage request bodies for the server's tests, built as the transmitter builds them, with
// any attribute replaced or left out.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace plexon::test {

// Attributes by name; a value of nullopt leaves the attribute out.
using Attributes = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct RequestText {
  Attributes list = {{"lVer", "1.0"},        {"pID", "4711"},
                     {"aKey", "SITE-1"},     {"cTime", "2026-12-13T11:00:00-00:00"},
                     {"gDel", std::nullopt},  // nullopt here: the count of records
                     {"country", "US"},      {"fStr", "PRO|EXPORT"}};
  std::vector<Attributes> records;
  // nullopt: the identity of the records, as the protocol defines it.
  std::optional<std::string> batchId;

  // A record with the given start minute and user; its rID is the SHA-1 of `line`.
  static Attributes Record(const std::string& line, const std::string& start = "2026-12-12T08:30",
                           const std::string& end = "2026-12-12T09:45",
                           const std::string& user = "mara");
  std::string Body() const;
};

// Replaces (or adds) an attribute.
void Set(Attributes& attributes, const std::string& name, std::optional<std::string> value);

}  // namespace plexon::test
