/*
 * Builds the shared pieces of the transmitter tests: usage-log lines of three generations, CR LF
 * file text, UTC request times, directories, store entries and service overrides. Run passes the
 * fixture's clock and pause recorder to the transmitter, so a test sets `now` before a run and
 * reads `pauses` after it. Directory records each path it creates so the destructor can reset each
 * shadow copy's attributes before the temporary directory is removed.
 */
#include "transmitter_fixture.h"

#include <cstdio>
#include <ctime>

#include "base/text.h"
#include "config/connection_settings.h"
#include "metering/log_delivery.h"
#include "metering/log_directory_testing.h"
#include "platform/file.h"
#include "platform/sha1.h"

namespace logrelay::test {

namespace {

void NoPause(uint32_t) {}

// The tag goes on both ends, with '|' only between fields: {"1","x"} with "B4b" gives "B4b1|xB4b";
// an empty list gives the tag twice.
std::string Join(const std::vector<std::string>& values, const std::string& tag) {
  std::string line = tag;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) line += '|';
    line += values[i];
  }
  return line + tag;
}

// Pads to twelve digits, so 1797064200 becomes "001797064200"; longer values are printed in full.
std::string Token(int64_t time) {
  char text[32];
  std::snprintf(text, sizeof text, "%012lld", static_cast<long long>(time));
  return text;
}

}  // namespace

std::string Line::V4() const {
  return Join({std::to_string(product), version, siteKey, server, host, hostSid, user, userSid,
               Token(start), Token(end), std::to_string(process), feature, attributes},
              "B4b");
}

// The V4 fields without the trailing attributes, under the "B3b" tag.
std::string Line::V3() const {
  return Join({std::to_string(product), version, siteKey, server, host, hostSid, user, userSid,
               Token(start), Token(end), std::to_string(process), feature},
              "B3b");
}

// Like V3, but the server field is left out as well.
std::string Line::V2() const {
  return Join({std::to_string(product), version, siteKey, host, hostSid, user, userSid,
               Token(start), Token(end), std::to_string(process), feature},
              "B2b");
}

std::string FileText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines)
    text += line + "\r\n";
  return text;
}

std::string Sha1(std::string_view bytes) {
  return korvex::test::Sha1Hex(bytes);
}

// Seconds are always written as 00 and the zone as -00:00, so any time within a minute gives the
// same text.
std::string RequestTime(int64_t time) {
  const std::time_t seconds = static_cast<std::time_t>(time);
  std::tm calendar{};
#if defined(_WIN32)
  gmtime_s(&calendar, &seconds);
#else
  gmtime_r(&seconds, &calendar);
#endif
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:00-00:00", &calendar);
  return text;
}

TransmitterTest::TransmitterTest() {
  // The library's own file retries pause through the services; nothing here really waits.
  services_.emplace([](korvex::platform::Services& s) { s.pause = &NoPause; });
  // Makes the fixture's own service the configured server before any test body runs.
  EXPECT_EQ(0, korvex::WriteServer(server.Address().c_str(), false, 0));
}

TransmitterTest::~TransmitterTest() {
  // The shadow copy is read-only on Windows; the temporary directory has to go.
  for (const fs::path& directory : directories_)
    korvex::platform::SetNormal((directory / "licbkup.log").u16string().c_str());
  // The log directory setting is reset while the overridden services are still in place.
  korvex::testing::ResetLogDirectory();
  services_.reset();
}

fs::path TransmitterTest::Directory(const std::string& name) {
  const fs::path path = dir.path() / name;
  fs::create_directories(path);
  directories_.push_back(path);
  return path;
}

// Time3 defaults to "1", as given in the header.
void TransmitterTest::PutEntry(const std::u16string& name, const std::u16string& location,
                               const std::u16string& time) {
  const std::u16string key = std::u16string(korvex::kLastSentKey) + u"\\" + name;
  store.SetString(root, key, u"Location", location);
  store.SetString(root, key, u"Time3", time);
}

std::u16string TransmitterTest::EntryValue(const std::u16string& name, const char16_t* value) {
  return store.GetString(root, std::u16string(korvex::kLastSentKey) + u"\\" + name, value);
}

// The usage log and shadow copy start identical: every line is logged and backed up, none
// delivered.
fs::path TransmitterTest::Prepared(const std::u16string& name, const std::string& directory,
                                   const std::vector<std::string>& lines) {
  const fs::path path = Directory(directory);
  korvex::test::WriteFile(path / "license.log", FileText(lines));
  korvex::test::WriteFile(path / "licbkup.log", FileText(lines));
  PutEntry(name, path.u16string());
  return path;
}

RunReport TransmitterTest::Run(Options options) {
  // The lambdas read `now` and append to `pauses` at call time, so changes between runs take
  // effect.
  Environment environment{[this] { return now; }, [this](uint32_t ms) { pauses.push_back(ms); },
                          &SendUsageBatch};
  return RunTransmitter(options, environment);
}

RunReport TransmitterTest::RunOnce(const fs::path& directory) {
  Options options;
  options.directory = directory.u16string();
  return Run(options);
}

// Summed as int64 so many uint32 pauses cannot overflow.
int64_t TransmitterTest::PauseSum() const {
  int64_t sum = 0;
  for (const uint32_t pause : pauses)
    sum += pause;
  return sum;
}

std::vector<std::string> TransmitterTest::SentIds(const korvex::test::UsageLoggingServer& server) {
  std::vector<std::string> ids;
  for (const korvex::test::UsageRequest& request : server.UsageRequests()) {
    for (const korvex::test::XmlAttributes& rec : request.recs)
      ids.push_back(rec.Get("rID").value_or(""));
  }
  return ids;
}

}  // namespace logrelay::test
