// plexon-server serve as a process: exclusive listening, and SIGHUP reopening the log and
// re-reading the site keys.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "file_watch.h"
#include "raw_http_client.h"
#include "scratch_folder.h"
#include "server_process.h"
#include "services/soap_services.h"
#include "soap_post.h"
#include "usage_request_text.h"

namespace plexon {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// One GET on a connection of its own; the status, 0 when there is no reply.
int Get(int port, const std::string& target) {
  testing::RawHttpClient client(port);
  client.Send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  const auto reply = client.ReadResponse();
  return reply ? reply->status : 0;
}

// The LogUsage Status of one usage list with this site key (records of 2020, long past).
std::string LogUsageStatus(int port, const std::string& siteKey) {
  test::RequestText request;
  test::Set(request.list, "aKey", siteKey);
  test::Set(request.list, "cTime", "2020-02-01T00:00:00-00:00");
  request.records = {
      test::RequestText::Record("line of " + siteKey, "2020-01-01T08:00", "2020-01-01T09:00")};
  testing::RawHttpClient client(port);
  client.Send(testing::SoapPost(kUsageLoggingPath, testing::kLogUsageAction, request.Body()));
  const auto reply = client.ReadResponse();
  if (!reply) return "no reply";
  const auto start = reply->body.find("<Status>");
  if (start == std::string::npos) return reply->body;
  return reply->body.substr(start + 8, reply->body.find("</Status>") - start - 8);
}

class ServeProcessTest : public ::testing::Test {
 protected:
  fs::path Path(const std::string& name) const { return folder_.path() / name; }

  test::ScratchFolder folder_;
};

// A port another server listens on is not shared: the second ends with exit code 1 and says
// why, naming the address.
TEST_F(ServeProcessTest, APortInUseEndsTheSecondServer) {
  test::ServerProcess first(PLEXON_SERVER_PATH, Path("first.sqlite").string(),
                            Path("first.log").string());
  const std::string address = "127.0.0.1:" + std::to_string(first.Port());
  test::ServerProcess second(PLEXON_SERVER_PATH,
                             {"--listen", address, "--database", Path("second.sqlite").string(),
                              "--log", Path("second.log").string()},
                             Path("second.err").string());
  const int status = second.Wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(1, WEXITSTATUS(status));
  const std::string said = ReadAll(Path("second.err"));
  EXPECT_NE(std::string::npos, said.find("address already in use")) << said;
  EXPECT_NE(std::string::npos, said.find(address)) << said;
  // The first still serves.
  EXPECT_EQ(302, Get(first.Port(), "/"));
  const int firstStatus = first.Stop(SIGTERM);
  EXPECT_TRUE(WIFEXITED(firstStatus) && WEXITSTATUS(firstStatus) == 0) << firstStatus;
}

// The log moved away (as logrotate does), SIGHUP: the next request's line is in a new file at
// the path, and the moved file keeps what was written before.
TEST_F(ServeProcessTest, SighupReopensTheLogAtItsPath) {
  const fs::path log = Path("server.log");
  test::ServerProcess server(PLEXON_SERVER_PATH, Path("db.sqlite").string(), log.string());
  const int port = server.Port();
  ASSERT_EQ(200, Get(port, "/usage.csv?before=rotation"));
  fs::rename(log, Path("server.log.1"));

  server.Signal(SIGHUP);
  ASSERT_TRUE(test::WaitForText(log, "\"event\":\"reloaded\"")) << ReadAll(log);
  ASSERT_EQ(302, Get(port, "/"));

  const std::string fresh = ReadAll(log);
  const std::string moved = ReadAll(Path("server.log.1"));
  EXPECT_NE(std::string::npos, fresh.find("\"method\":\"GET\",\"path\":\"/\",\"status\":302"))
      << fresh;
  EXPECT_EQ(std::string::npos, fresh.find("/usage.csv")) << fresh;
  EXPECT_NE(std::string::npos, moved.find("\"path\":\"/usage.csv\"")) << moved;
  EXPECT_EQ(std::string::npos, moved.find("\"path\":\"/\",")) << moved;
  const int status = server.Stop(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A site key added to the file is accepted after SIGHUP, and one taken out refused.
TEST_F(ServeProcessTest, SighupRereadsTheSiteKeys) {
  const fs::path keys = Path("site-keys.txt");
  const fs::path log = Path("server.log");
  WriteAll(keys, "SITE-1\n");
  test::ServerProcess server(PLEXON_SERVER_PATH,
                             {"--listen", "127.0.0.1:0", "--database", Path("db.sqlite").string(),
                              "--log", log.string(), "--site-keys", keys.string()});
  const int port = server.Port();
  EXPECT_EQ("0", LogUsageStatus(port, "SITE-1"));
  EXPECT_EQ("2", LogUsageStatus(port, "SITE-2"));

  WriteAll(keys, "# SITE-1 is gone\nSITE-2\n");
  server.Signal(SIGHUP);
  ASSERT_TRUE(test::WaitForText(log, "\"event\":\"reloaded\",\"siteKeys\":1")) << ReadAll(log);
  EXPECT_EQ("0", LogUsageStatus(port, "SITE-2"));
  EXPECT_EQ("2", LogUsageStatus(port, "SITE-1"));
  const int status = server.Stop(SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace plexon
