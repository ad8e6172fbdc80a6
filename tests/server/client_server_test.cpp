// The library and its transmitter against plexon-server: the lookups through the exports, and
// deliveries that arrive exactly once whatever fails on the way (a refused site key, a request
// cut short, a server killed between acknowledgements).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <tarnell/lookups.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../logrelay/transmitter_fixture.h"
#include "base/text.h"
#include "base/wide.h"
#include "config/connection_settings.h"
#include "plexon_instance.h"
#include "server_process.h"
#include "transmitter.h"
#include "usage_request.h"

namespace logrelay::test {
namespace {

using plexon::test::PlexonInstance;
using plexon::test::ServerProcess;

void UseServer(const std::string& address) {
  ASSERT_EQ(0, korvex::WriteServer(korvex::Utf8ToUtf16(address).c_str(), false, 0));
}

// The record identities a store holds, each once: a second copy would show as a smaller set.
std::multiset<std::string> StoredIds(plexon::Store& store) {
  std::multiset<std::string> ids;
  store.ForEachRecord({}, [&](const plexon::StoredRecord& r) { ids.insert(r.recordId); });
  return ids;
}

std::multiset<std::string> LineIds(const std::vector<std::string>& lines) {
  std::multiset<std::string> ids;
  for (const std::string& line : lines)
    ids.insert(Sha1(line));
  return ids;
}

// Lines of several lists: two products, two users, a feature of its own, every generation.
std::vector<std::string> MixedLines() {
  std::vector<std::string> lines;
  for (int i = 0; i < 12; ++i) {
    Line line;
    line.product = i % 2 ? 4711 : 815;
    line.user = i % 3 ? "anna" : "o'brien; DROP TABLE usage_records; --";
    line.start += i * 600;
    line.end = line.start + 300;
    line.process = 100 + static_cast<uint32_t>(i);
    if (i == 5) line.feature = "CAD";
    lines.push_back(i % 4 == 0 ? line.V2() : i % 4 == 1 ? line.V3() : line.V4());
  }
  return lines;
}

class ClientServerTest : public TransmitterTest {
 protected:
  ClientServerTest() { UseServer(plexon.Address()); }

  PlexonInstance plexon{dir.path(), kNow};
};

TEST_F(ClientServerTest, LookupsReadWhatTheAdministrationKeeps) {
  plexon.store().SetUrl({"support", 0, "https://support.example/a?b=1&c=\xc3\xa9"});
  plexon.store().SetUrl({"support", 4711, "https://4711.example/"});
  plexon.store().SetSetting({3, "", "for every site"});
  plexon.store().SetSetting({4, "1", "for site key 1"});
  plexon.store().SetSetting({4, "", "not this one"});

  // The library's call names no product: the installation-wide URL.
  LC_WCHAR buffer[128] = {};
  EXPECT_EQ(0, LicenseClient_GetROSTAUrl(buffer, 128, 4711, korvex::ToPublic(u"support")));
  EXPECT_EQ(u"https://support.example/a?b=1&c=\u00e9", std::u16string(korvex::FromPublic(buffer)));
  // A key the directory does not hold: success and an empty URL.
  EXPECT_EQ(0, LicenseClient_GetROSTAUrl(buffer, 128, 0, korvex::ToPublic(u"nothing")));
  EXPECT_EQ(u"", std::u16string(korvex::FromPublic(buffer)));

  // The library sends its default site key, "1" when none is stored.
  const std::pair<int32_t, std::u16string> settings[] = {
      {3, u"for every site"}, {4, u"for site key 1"}, {5, u""}};
  for (const auto& [id, expected] : settings) {
    LC_WCHAR value[64] = {'#', 0};
    EXPECT_EQ(0, LicenseClient_GetServerConfiguration(id, value, 64)) << id;
    EXPECT_EQ(expected, std::u16string(korvex::FromPublic(value))) << id;
  }

  // Once the server is gone: the transport's failure, and 0x8000 from the setting lookup.
  plexon.Stop();
  EXPECT_EQ(12029, LicenseClient_GetROSTAUrl(buffer, 128, 0, korvex::ToPublic(u"support")));
  LC_WCHAR value[64] = {};
  EXPECT_EQ(0x8000, LicenseClient_GetServerConfiguration(3, value, 64));
}

TEST_F(ClientServerTest, EveryLineIsStoredOnceAlsoWhenALogIsDeliveredAgain) {
  const std::vector<std::string> lines = MixedLines();
  const fs::path logs = Prepared(u"logs", "logs", lines);
  const RunReport first = RunOnce(logs);
  EXPECT_EQ(ExitStatus::Delivered, first.status);
  EXPECT_EQ(LineIds(lines), StoredIds(plexon.store()));
  EXPECT_EQ(12, first.counts.stored);

  // A transmitter killed after the acknowledgement but before it removed its spool sends the
  // same lines again: they are acknowledged as duplicates and stored nothing new.
  korvex::test::WriteFile(logs / "license.log", FileText(lines));
  const RunReport again = RunOnce(logs);
  EXPECT_EQ(ExitStatus::Delivered, again.status);
  EXPECT_EQ(0, again.counts.stored);
  EXPECT_EQ(12, again.counts.duplicates);
  EXPECT_EQ(LineIds(lines), StoredIds(plexon.store()));

  // The hostile user name arrived as it was written.
  std::set<std::string> users;
  plexon.store().ForEachRecord({},
                               [&](const plexon::StoredRecord& r) { users.insert(r.userName); });
  EXPECT_EQ((std::set<std::string>{"anna", "o'brien; DROP TABLE usage_records; --"}), users);
}

// The transport sends each UTF-16 unit on its own, so a character beyond U+FFFF in a log line
// travels as two surrogate forms; it arrives as the character, and the log is delivered.
TEST_F(ClientServerTest, ACharacterBeyondTheBasicPlaneArrives) {
  Line line;
  line.user = "anna \xF0\x9F\x98\x80";
  const std::vector<std::string> lines = {line.V4()};
  EXPECT_EQ(ExitStatus::Delivered, RunOnce(Prepared(u"logs", "logs", lines)).status);
  std::vector<std::string> users;
  plexon.store().ForEachRecord({},
                               [&](const plexon::StoredRecord& r) { users.push_back(r.userName); });
  EXPECT_EQ(std::vector<std::string>{"anna \xF0\x9F\x98\x80"}, users);
}

TEST_F(ClientServerTest, AListOfASiteKeyNotAcceptedIsRefusedAndWaits) {
  korvex::test::WriteFile(dir.path() / "keys.txt", "# accepted\nSITE-7\n");
  const fs::path strictFolder = dir.path() / "strict";
  fs::create_directories(strictFolder);
  PlexonInstance strict(strictFolder, kNow,
                        plexon::SiteKeys::Load((dir.path() / "keys.txt").string()));
  UseServer(strict.Address());

  const std::vector<std::string> lines = {Line{}.V4()};  // site key SITE-42
  const fs::path logs = Prepared(u"logs", "logs", lines);
  EXPECT_EQ(ExitStatus::Refused, RunOnce(logs).status);
  EXPECT_TRUE(StoredIds(strict.store()).empty());
  EXPECT_NE(
      std::string::npos,
      korvex::test::ReadFile(strictFolder / "plexon-log.jsonl").find("\"siteKey\":\"SITE-42\""));

  // Nothing was lost: the lines wait, and arrive once the server takes them.
  UseServer(plexon.Address());
  EXPECT_EQ(ExitStatus::Delivered, RunOnce(logs).status);
  EXPECT_EQ(LineIds(lines), StoredIds(plexon.store()));
}

// A client that dies half-way through its body leaves nothing behind.
TEST_F(ClientServerTest, ARequestCutShortStoresNothing) {
  const std::string address = plexon.Address();
  const int port = std::stoi(address.substr(address.find(':') + 1));
  const std::string text =
      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
      "<LogUsage xmlns=\"http://www.tarnell.com/plexonserver/webservices/\"><batchId><lics "
      "lVer=\"1.0\" pID=\"4711\" aKey=\"K\" cTime=\"2026-12-13T11:00:00-00:00\" gDel=\"1\" "
      "country=\"\" fStr=\"\"><rec Ver=\"1\" hID=\"h\" cSID=\"s\" uID=\"u\" uSID=\"s\" cAttrs=\"\" "
      "sTime=\"2026-12-12T08:30\" eTime=\"2026-12-12T08:31\"/></lics></batchId></LogUsage>"
      "</soap:Body></soap:Envelope>";
  const std::string head =
      "POST /rvc/ws/usagelogging.asmx HTTP/1.1\r\nHost: x\r\nContent-Length: " +
      std::to_string(text.size()) + "\r\n\r\n";
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(socket, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, ::connect(socket, reinterpret_cast<const sockaddr*>(&to), sizeof to));
  const std::string cut = head + text.substr(0, text.size() - 40);
  ASSERT_EQ(static_cast<ssize_t>(cut.size()), ::send(socket, cut.data(), cut.size(), 0));
  ::close(socket);

  // The same request whole is stored; its cut copy never is, whenever the server gets to it.
  const std::vector<std::string> lines = {Line{}.V4()};
  EXPECT_EQ(ExitStatus::Delivered, RunOnce(Prepared(u"logs", "logs", lines)).status);
  plexon.Stop();
  EXPECT_EQ(LineIds(lines), StoredIds(plexon.store()));
}

// The server killed between two acknowledgements of one run: what it acknowledged is stored,
// and the next run, against the restarted server, completes the rest without a second copy.
TEST_F(ClientServerTest, AServerKilledDuringADeliveryKeepsWhatItAcknowledged) {
  const std::string database = (dir.path() / "killed.sqlite").string();
  const std::string serverLog = (dir.path() / "server.jsonl").string();
  std::vector<std::string> lines;
  for (int i = 0; i < 3500; ++i) {
    Line line;
    line.process = 1000 + static_cast<uint32_t>(i);
    lines.push_back(line.V4());
  }
  const fs::path logs = Prepared(u"logs", "logs", lines);

  std::optional<ServerProcess> process(std::in_place, PLEXON_SERVER_PATH, database, serverLog);
  UseServer("127.0.0.1:" + std::to_string(process->Port()));
  int acknowledged = 0;
  Options options;
  options.directory = logs.u16string();
  Environment environment{
      [this] { return now; }, [](uint32_t) {},
      [&](const UsageBatch& batch, const RequestContext& context) {
        RequestOutcome outcome = SendUsageBatch(batch, context);
        if (outcome.result == RequestResult::Acknowledged && ++acknowledged == 2)
          process->Stop(SIGKILL);
        return outcome;
      }};
  const RunReport cut = RunTransmitter(options, environment);
  EXPECT_EQ(ExitStatus::Unreachable, cut.status);
  EXPECT_EQ(0, cut.rejected);
  EXPECT_EQ(2, acknowledged);
  EXPECT_EQ(2000u, StoredIds(*plexon::OpenStore(database)).size());

  process.emplace(PLEXON_SERVER_PATH, database, serverLog);
  UseServer("127.0.0.1:" + std::to_string(process->Port()));
  EXPECT_EQ(ExitStatus::Delivered, RunTransmitter(options, environment).status);
  const std::multiset<std::string> stored = StoredIds(*plexon::OpenStore(database));
  EXPECT_EQ(lines.size(), stored.size());
  EXPECT_TRUE(LineIds(lines) == stored);
  // SIGTERM stops it cleanly.
  const int status = process->Stop(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace logrelay::test
