// Two plexon-server processes on one PostgreSQL database, as a load-balanced installation runs
// them: a batch may reach either or both, and one may crash; every record is kept exactly once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "server_process.h"
#include "store/store.h"
#include "test_database.h"
#include "usage_posting.h"

namespace plexon {
namespace {

using test::NumberedBatch;
using test::NumberedIds;
using test::PostUsage;
using test::Reply;

class MultiInstanceTest : public ::testing::Test {
 protected:
  // A request to a killed server must fail, not end the test with SIGPIPE.
  static void SetUpTestSuite() { signal(SIGPIPE, SIG_IGN); }

  void SetUp() override {
    if (!test::PostgresServerUri())
      GTEST_SKIP() << "PLEXON_TEST_POSTGRES is not set: no PostgreSQL server to test against";
    database_ = std::make_unique<test::TestDatabase>(test::Backend::kPostgres);
    // Both start at once on the empty database: one creates the schema, the other waits for it.
    for (int i = 0; i < 2; ++i) {
      std::string log = "plexon_instance_";
      log += std::to_string(getpid());
      log += '_';
      log += std::to_string(i);
      log += ".log";
      logs_.push_back(std::filesystem::path(::testing::TempDir()) / log);
      servers_.push_back(std::make_unique<test::ServerProcess>(
          PLEXON_SERVER_PATH, database_->Argument(), logs_.back().string()));
    }
    for (auto& server : servers_)
      server->Port();
  }

  void TearDown() override {
    servers_.clear();
    for (const auto& log : logs_)
      std::filesystem::remove(log);
  }

  // The port of an instance, for Post.
  int Client(int instance) { return servers_[static_cast<std::size_t>(instance)]->Port(); }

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

  void StopGracefully(int instance) {
    const int status = servers_[static_cast<std::size_t>(instance)]->Stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "instance " << instance << " ended with wait status " << status;
  }

  std::unique_ptr<test::TestDatabase> database_;
  std::vector<std::filesystem::path> logs_;
  std::vector<std::unique_ptr<test::ServerProcess>> servers_;
};

// Four clients, two per instance, send every batch (windows of records that overlap by half);
// two of them reverse the records of each batch.
TEST_F(MultiInstanceTest, StoresEachRecordOnceWhicheverInstancesGetTheBatches) {
  constexpr int kRecords = 200;
  constexpr int kWindow = 10;
  constexpr int kClients = 4;
  std::vector<int> firsts;
  for (int first = 0; first + kWindow <= kRecords; first += kWindow / 2)
    firsts.push_back(first);

  std::vector<int> stored(kClients, 0);
  std::vector<std::vector<std::string>> problems(kClients);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      const auto client = Client(c % 2);
      const auto index = static_cast<std::size_t>(c);
      for (std::size_t i = 0; i < firsts.size(); ++i) {
        // Clients c and c + 2 go through the windows together, one with the records reversed:
        // the orders most likely to meet on the same rows at the same moment.
        const int first = firsts[(i + index % 2 * 7) % firsts.size()];
        const Reply reply = PostUsage(client, NumberedBatch(first, kWindow, c >= 2).Body());
        if (reply.status != 0 || reply.stored + reply.duplicates != kWindow) {
          std::string problem = "window ";
          problem += std::to_string(first);
          problem += ": status ";
          problem += std::to_string(reply.status);
          problems[index].push_back(problem);
        }
        stored[index] += reply.stored;
      }
    });
  }
  for (std::thread& client : clients)
    client.join();

  for (const auto& clientProblems : problems)
    EXPECT_EQ(clientProblems, std::vector<std::string>());
  int sum = 0;
  for (int count : stored)
    sum += count;
  EXPECT_EQ(sum, kRecords);
  EXPECT_EQ(StoredIds(), NumberedIds(0, kRecords));
  StopGracefully(0);
  StopGracefully(1);
}

// Two clients stream batches to instance 0, which is killed while one of them still has batches
// to send: what it acknowledged is stored, and the other instance takes the rest.
TEST_F(MultiInstanceTest, AnInstanceKilledMidStreamLosesNothingItAcknowledged) {
  constexpr int kBatches = 40;
  constexpr int kPerBatch = 5;
  constexpr int kBeforeKill = 5;  // batches the pausing client sends before the kill

  std::mutex mutex;
  std::condition_variable changed;
  bool paused = false;
  bool killed = false;
  std::vector<char> acknowledged(kBatches, 0);
  std::vector<std::thread> clients;
  for (int c = 0; c < 2; ++c) {
    clients.emplace_back([&, c] {
      const auto client = Client(0);
      int sent = 0;
      for (int b = c; b < kBatches; b += 2) {
        const Reply reply = PostUsage(client, NumberedBatch(b * kPerBatch, kPerBatch).Body());
        std::unique_lock lock(mutex);
        if (reply.status == 0) acknowledged[static_cast<std::size_t>(b)] = 1;
        // Client 0 waits for the kill after a few batches, so that some are sent after it;
        // client 1 keeps sending, and may have a request on its way when it happens.
        if (c == 0 && ++sent == kBeforeKill) {
          paused = true;
          changed.notify_all();
          changed.wait(lock, [&] { return killed; });
        }
      }
    });
  }
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return paused; });
  }
  const int status = servers_[0]->Stop(SIGKILL);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "wait status " << status;
  {
    const std::lock_guard lock(mutex);
    killed = true;
    changed.notify_all();
  }
  for (std::thread& client : clients)
    client.join();

  std::set<std::string> acknowledgedIds;
  std::vector<int> resend;
  for (int b = 0; b < kBatches; ++b) {
    if (acknowledged[static_cast<std::size_t>(b)]) {
      acknowledgedIds.merge(NumberedIds(b * kPerBatch, kPerBatch));
    } else {
      resend.push_back(b);
    }
  }
  EXPECT_FALSE(acknowledgedIds.empty());
  EXPECT_FALSE(resend.empty()) << "every batch was acknowledged before the kill";
  const std::set<std::string> stored = StoredIds();
  EXPECT_TRUE(
      std::includes(stored.begin(), stored.end(), acknowledgedIds.begin(), acknowledgedIds.end()))
      << "a record the killed instance acknowledged is not stored";

  const auto client = Client(1);
  for (int b : resend) {
    const Reply reply = PostUsage(client, NumberedBatch(b * kPerBatch, kPerBatch).Body());
    EXPECT_EQ(reply.status, 0) << "batch " << b;
    EXPECT_EQ(reply.stored + reply.duplicates, kPerBatch) << "batch " << b;
  }
  EXPECT_EQ(StoredIds(), NumberedIds(0, kBatches * kPerBatch));
  StopGracefully(1);
}

}  // namespace
}  // namespace plexon
