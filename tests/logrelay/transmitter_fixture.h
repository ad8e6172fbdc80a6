// What the tests of the log transmitter share: a configuration store, usage-log directories in a
// temporary directory, a usage-logging service as the configured server (and a second one that
// lines can name), a clock the test sets and pauses that are recorded instead of slept.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/com_scope.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "support/capture_logger.h"
#include "support/registry_sandbox.h"
#include "support/temp_dir.h"
#include "support/usage_logging_server.h"
#include "transmitter.h"

namespace logrelay::test {

namespace fs = std::filesystem;

// 2026-12-13T11:06:40Z.
inline constexpr int64_t kNow = 1797160000;

// The fields of one usage-log line, written out as a line of any generation.
struct Line {
  int32_t product = 4711;
  std::string version = "8.11.7";
  std::string siteKey = "SITE-42";
  std::string server = "0";
  std::string host = "PC1.example";
  std::string hostSid = "S-1-5-21-1-2-3";
  std::string user = "anna";
  std::string userSid = "S-1-5-21-1-2-3-1001";
  int64_t start = 1797064200;  // 2026-12-12T08:30:00Z
  int64_t end = 1797068700;    // 2026-12-12T09:45:00Z
  uint32_t process = 4242;
  std::string feature = "PRO;EXPORT";  // as the line has it
  std::string attributes = "osver=10.0.0.0;arch=1";

  std::string V4() const;
  std::string V3() const;
  std::string V2() const;
};

// Lines as the library stores them: each followed by CR LF.
std::string FileText(const std::vector<std::string>& lines);
// The lower-case hexadecimal SHA-1 of the bytes.
std::string Sha1(std::string_view bytes);
// "YYYY-MM-DDTHH:MM:00-00:00" of a time, as requests carry it.
std::string RequestTime(int64_t time);

class TransmitterTest : public ::testing::Test {
 protected:
  TransmitterTest();
  ~TransmitterTest() override;

  // A usage-log directory below the temporary directory, created.
  fs::path Directory(const std::string& name = "logs");
  // A "LastSent" entry at the store's write root.
  void PutEntry(const std::u16string& name, const std::u16string& location,
                const std::u16string& time = u"1");
  std::u16string EntryValue(const std::u16string& name, const char16_t* value);
  // Registers the directory as entry `name` and fills its usage log and shadow copy.
  fs::path Prepared(const std::u16string& name, const std::string& directory,
                    const std::vector<std::string>& lines);

  RunReport Run(Options options = {});
  RunReport RunOnce(const fs::path& directory);

  int64_t PauseSum() const;
  // Every record identity the usage requests of both servers carried, resends included.
  static std::vector<std::string> SentIds(const korvex::test::UsageLoggingServer& server);

  korvex::test::RegistrySandbox store;
  korvex::test::CaptureLogger logger;
  korvex::test::TempDir dir;
  korvex::platform::ComScope com;
  korvex::platform::RegistryRoot root = korvex::test::RegistrySandbox::WriteRoot();
  // The configured server, and one that lines name themselves.
  korvex::test::UsageLoggingServer server;
  korvex::test::UsageLoggingServer other;
  int64_t now = kNow;
  std::vector<uint32_t> pauses;

 private:
  std::optional<korvex::platform::testing::ScopedServices> services_;
  std::vector<fs::path> directories_;
};

}  // namespace logrelay::test
