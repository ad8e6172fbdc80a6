// A plexon-server killed (SIGKILL) while sixteen clients post to it, restarted on the same
// database, and sent every batch again: each record it acknowledged before the kill was stored,
// once, and comes back as a duplicate; the rest are stored by the second run. SQLite always
// (batches committed in groups by one writer), PostgreSQL when PLEXON_TEST_POSTGRES is set.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server_process.h"
#include "store/store.h"
#include "test_database.h"
#include "usage_posting.h"

namespace plexon {
namespace {

using test::Backend;

constexpr int kClients = 16;
constexpr int kBatchesPerClient = 12;
constexpr int kPerBatch = 20;
constexpr int kBatches = kClients * kBatchesPerClient;
// Half the clients stop after this many replies until the kill, so that some batches are surely
// acknowledged before it and some surely sent only after it; the other half keep posting and
// may have requests on their way when it comes.
constexpr int kBeforeKill = 3;

class CrashRestartTest : public testing::TestWithParam<Backend> {
 protected:
  // A request to a killed server must fail, not end the test with SIGPIPE.
  static void SetUpTestSuite() { signal(SIGPIPE, SIG_IGN); }

  void SetUp() override {
    if (GetParam() == Backend::kPostgres && !test::PostgresServerUri())
      GTEST_SKIP() << "PLEXON_TEST_POSTGRES is not set: no PostgreSQL server to test against";
    database_ = std::make_unique<test::TestDatabase>(GetParam());
    std::string log = "plexon_crash_";
    log += std::to_string(getpid());
    log += ".log";
    log_ = std::filesystem::path(testing::TempDir()) / log;
  }

  void TearDown() override {
    server_.reset();
    std::filesystem::remove(log_);
  }

  void Start() {
    server_ = std::make_unique<test::ServerProcess>(PLEXON_SERVER_PATH, database_->Argument(),
                                                    log_.string());
    server_->Port();
  }

  int Client() { return server_->Port(); }

  // Every stored record identity; fails the test on one stored twice.
  std::set<std::string> StoredIds() {
    std::vector<std::string> ids;
    OpenStore(database_->Argument())->ForEachRecord({}, [&](const StoredRecord& record) {
      ids.push_back(record.recordId);
    });
    std::set<std::string> distinct(ids.begin(), ids.end());
    EXPECT_EQ(distinct.size(), ids.size()) << "a record is stored more than once";
    return distinct;
  }

  std::unique_ptr<test::TestDatabase> database_;
  std::filesystem::path log_;
  std::unique_ptr<test::ServerProcess> server_;
};

TEST_P(CrashRestartTest, EveryAcknowledgedRecordIsStoredOnceAfterAKillAndAResend) {
  Start();
  std::mutex mutex;
  std::condition_variable changed;
  int paused = 0;
  bool killed = false;
  std::vector<char> acknowledged(kBatches, 0);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      const auto client = Client();
      for (int i = 0; i < kBatchesPerClient; ++i) {
        const int b = c * kBatchesPerClient + i;
        const test::Reply reply =
            test::PostUsage(client, test::NumberedBatch(b * kPerBatch, kPerBatch).Body());
        std::unique_lock lock(mutex);
        if (reply.status == 0) acknowledged[static_cast<std::size_t>(b)] = 1;
        if (c % 2 == 0 && i + 1 == kBeforeKill) {
          ++paused;
          changed.notify_all();
          changed.wait(lock, [&] { return killed; });
        }
      }
    });
  }
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return paused == kClients / 2; });
  }
  const int status = server_->Stop(SIGKILL);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "wait status " << status;
  {
    const std::lock_guard lock(mutex);
    killed = true;
    changed.notify_all();
  }
  for (std::thread& client : clients)
    client.join();

  std::set<std::string> acknowledgedIds;
  int acknowledgedBatches = 0;
  for (int b = 0; b < kBatches; ++b) {
    if (!acknowledged[static_cast<std::size_t>(b)]) continue;
    ++acknowledgedBatches;
    acknowledgedIds.merge(test::NumberedIds(b * kPerBatch, kPerBatch));
  }
  EXPECT_GE(acknowledgedBatches, kClients / 2 * kBeforeKill);
  EXPECT_LT(acknowledgedBatches, kBatches) << "every batch was acknowledged before the kill";
  const std::set<std::string> storedBeforeRestart = StoredIds();
  EXPECT_TRUE(std::includes(storedBeforeRestart.begin(), storedBeforeRestart.end(),
                            acknowledgedIds.begin(), acknowledgedIds.end()))
      << "a record acknowledged before the kill is not stored";

  // The same database again, and every batch sent once more, by sixteen clients at once.
  Start();
  std::vector<int> storedNow(kClients, 0);
  std::vector<std::vector<std::string>> problems(kClients);
  clients.clear();
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      const auto client = Client();
      const auto index = static_cast<std::size_t>(c);
      for (int i = 0; i < kBatchesPerClient; ++i) {
        const int b = c * kBatchesPerClient + i;
        const std::string body = test::NumberedBatch(b * kPerBatch, kPerBatch).Body();
        // A request that got no reply is sent again, as the transmitter does: sixteen connections
        // at once may overflow the fresh server's listen backlog before it accepts any.
        test::Reply reply = test::PostUsage(client, body);
        for (int retry = 0; retry < 5 && reply.status == -1; ++retry)
          reply = test::PostUsage(client, body);
        std::string problem;
        if (reply.status != 0 || reply.stored + reply.duplicates != kPerBatch) {
          problem = "status " + std::to_string(reply.status);
        } else if (acknowledged[static_cast<std::size_t>(b)] && reply.stored != 0) {
          problem = "acknowledged before the kill, stored again: " + std::to_string(reply.stored);
        }
        if (!problem.empty())
          problems[index].push_back("batch " + std::to_string(b) + ": " + problem);
        storedNow[index] += reply.stored;
      }
    });
  }
  for (std::thread& client : clients)
    client.join();
  for (const auto& clientProblems : problems)
    EXPECT_EQ(clientProblems, std::vector<std::string>());
  int sum = 0;
  for (int count : storedNow)
    sum += count;
  EXPECT_EQ(sum + static_cast<int>(storedBeforeRestart.size()), kBatches * kPerBatch);
  EXPECT_EQ(StoredIds(), test::NumberedIds(0, kBatches * kPerBatch));

  const int stopped = server_->Stop(SIGTERM);
  EXPECT_TRUE(WIFEXITED(stopped) && WEXITSTATUS(stopped) == 0) << "wait status " << stopped;
}

INSTANTIATE_TEST_SUITE_P(Databases, CrashRestartTest,
                         testing::Values(Backend::kSqlite, Backend::kPostgres),
                         [](const testing::TestParamInfo<Backend>& param) {
                           return std::string(test::BackendName(param.param));
                         });

}  // namespace
}  // namespace plexon
