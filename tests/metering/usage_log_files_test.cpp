#include "metering/usage_log_files.h"

#include <gtest/gtest.h>
#include <tarnell/client_attributes.h>
#include <tarnell/product_runs.h>
#include <tarnell/usage_log.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "base/wide.h"
#include "config/connection_settings.h"
#include "config/reg_key.h"
#include "metering/log_delivery.h"
#include "metering/log_delivery_testing.h"
#include "metering/log_directory.h"
#include "metering/log_directory_testing.h"
#include "metering/sample_record.h"
#include "metering/send_logs_flag.h"
#include "metering/time_text.h"
#include "metering/usage_collection.h"
#include "platform/file.h"
#include "platform/registry_testing.h"
#include "platform/services.h"
#include "support/capture_logger.h"
#include "support/limited_device.h"
#include "support/registry_sandbox.h"
#include "support/small_tmpfs.h"
#include "support/stand_in.h"
#include "support/temp_dir.h"

namespace korvex {
namespace {

namespace fs = std::filesystem;
using test::CaptureLogger;

constexpr int32_t kError = -1;
constexpr int32_t kWarning = -2;
constexpr int32_t kInfo = -3;
constexpr int32_t kDebug = -4;
constexpr int32_t kTrace = -5;
constexpr int64_t kStart = 1700000000;

void NoPause(uint32_t) {}

UsageRecord Record(int32_t product, const char16_t* feature, int64_t start, int64_t end) {
  return test::SampleRecord(product, feature, start, end);
}

// The record's line as it lands in the file, with its CR LF.
std::string FileLine(const UsageRecord& r) {
  char16_t line[kLogLineCapacity];
  EXPECT_EQ(0, r.ToLogLine(line, kLogLineCapacity));
  return Utf16ToUtf8(line) + "\r\n";
}

// Lines that are not records, `bytes` long in all (at least 3).
std::string Filler(std::size_t bytes) {
  std::string text;
  while (bytes > 0) {
    std::size_t line = std::min<std::size_t>(bytes, 1000);
    if (bytes - line > 0 && bytes - line < 3) line -= 3;
    text.append(line - 2, '#').append("\r\n");
    bytes -= line;
  }
  return text;
}

std::vector<int32_t> ProductIds(const std::vector<UsageRecord>& records) {
  std::vector<int32_t> ids;
  for (const UsageRecord& r : records)
    ids.push_back(r.productID);
  return ids;
}

std::size_t CountLines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class UsageLogFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services.emplace([](platform::Services& s) { s.pause = &NoPause; });
    testing::ResetLogDelivery();
    SetLogDirectory(dir.Text().c_str());
    SetSendLogsRequested(false);
  }
  void TearDown() override {
    // The shadow copy is read-only on Windows; make it removable again.
    platform::SetNormal(test::ToText(ShadowPath()).c_str());
    testing::ResetLogDirectory();
    testing::ResetLogDelivery();
    services.reset();
    SetLogSizeThreshold(kDefaultLogSizeThreshold);
    SetSendLogsRequested(false);
  }

  fs::path LogPath() const { return dir.path() / "license.log"; }
  fs::path ShadowPath() const { return dir.path() / "licbkup.log"; }

  std::vector<UsageRecord> Load(std::vector<std::u16string>* futureLines = nullptr) {
    std::vector<UsageRecord> records;
    ReadOnlyLogHandler handler;
    EXPECT_EQ(0, handler.Load(records));
    if (futureLines) *futureLines = handler.FutureLines();
    return records;
  }

  bool DateRuleConsulted() {
    for (const std::u16string& text : logger.Texts(kDebug)) {
      if (text.starts_with(u"Reg Logs Need To Be Sent")) return true;
    }
    return false;
  }

  test::TempDir dir;
  test::RegistrySandbox store;
  CaptureLogger logger;
  std::optional<platform::testing::ScopedServices> services;
};

TEST_F(UsageLogFilesTest, AppendingToMissingLogsCreatesBothWithTheLine) {
  const UsageRecord r = Record(1001, u"pro", kStart, kStart + 600);
  ASSERT_FALSE(fs::exists(LogPath()));

  ASSERT_EQ(0, AddRecordToLog(r));

  const std::string line = FileLine(r);
  EXPECT_EQ(line, test::ReadFile(LogPath()));
  EXPECT_EQ(line, test::ReadFile(ShadowPath()));
  EXPECT_EQ(line.size(), fs::file_size(LogPath()));
  EXPECT_TRUE(logger.Contains(kTrace, u"Adding license to log"));
}

TEST_F(UsageLogFilesTest, ShadowCopyIsReadOnlyBetweenWritesOnlyOnWindows) {
  ASSERT_EQ(0, AddRecordToLog(Record(1001, u"pro", kStart, kStart + 600)));
  ASSERT_EQ(0, AddRecordToLog(Record(1001, u"pro", kStart + 900, kStart + 1200)));

  // Windows keeps the shadow copy read-only (and hidden) between writes; POSIX leaves modes
  // alone, so that other accounts sharing the directory can still write it.
#if defined(_WIN32)
  constexpr bool kReadOnly = true;
#else
  constexpr bool kReadOnly = false;
#endif
  EXPECT_EQ(kReadOnly, platform::QueryFileAttributes(test::ToText(ShadowPath()).c_str()).readOnly);
  EXPECT_FALSE(platform::QueryFileAttributes(test::ToText(LogPath()).c_str()).readOnly);
  EXPECT_EQ(2u, CountLines(test::ReadFile(ShadowPath())));
}

TEST_F(UsageLogFilesTest, SizeAboveThresholdRequestsDeliveryWithoutTheDateRule) {
  struct Case {
    std::size_t sizeAfter;
    bool bySize;
  };
  for (const Case c : {Case{51200, false}, Case{51201, true}}) {
    SCOPED_TRACE(c.sizeAfter);
    const UsageRecord r = Record(1001, u"pro", kStart, kStart + 600);
    const std::string line = FileLine(r);
    platform::SetNormal(test::ToText(ShadowPath()).c_str());
    test::WriteFile(ShadowPath(), Filler(c.sizeAfter - line.size()));
    logger.Clear();
    testing::ResetLogDelivery();
    SetSendLogsRequested(false);

    ASSERT_EQ(0, AddRecordToLog(r));

    EXPECT_EQ(c.sizeAfter, fs::file_size(ShadowPath()));
    EXPECT_EQ(c.bySize, logger.Contains(kTrace, u"Send logs based on size"));
    EXPECT_EQ(!c.bySize, DateRuleConsulted());
    if (c.bySize) {
      EXPECT_TRUE(SendLogsRequested());
    }
  }
}

TEST_F(UsageLogFilesTest, ThresholdCanBeChanged) {
  SetLogSizeThreshold(10);
  ASSERT_EQ(0, AddRecordToLog(Record(1001, u"pro", kStart, kStart + 600)));
  EXPECT_TRUE(logger.Contains(kTrace, u"Send logs based on size"));
  EXPECT_TRUE(SendLogsRequested());
}

TEST_F(UsageLogFilesTest, UnwritableShadowCopyWritesNothingAndStillAppliesTheDateRule) {
  fs::create_directory(ShadowPath());

  EXPECT_EQ(0x8000, AddRecordToLog(Record(1001, u"pro", kStart, kStart + 600)));

  // A directory is no file: refused at the first attempt, and not tried again, since no retry
  // can change it.
  std::vector<std::u16string> attempts;
  for (const std::u16string& text : logger.Texts(kInfo)) {
    if (text.starts_with(u"unable to open log file try ")) attempts.push_back(text);
  }
  EXPECT_TRUE(attempts.empty());
  EXPECT_TRUE(logger.Contains(kError, u"Not a regular file, refused: 'backup'"));
  EXPECT_FALSE(fs::exists(LogPath()));
  EXPECT_TRUE(DateRuleConsulted());
  EXPECT_FALSE(logger.Contains(kTrace, u"Send logs based on size"));
}

// The usage log or its shadow copy replaced by something other than a file: the append fails
// with an Error line (the shadow copy is never named), nothing is read or written through it,
// and the call comes back. The recent runs fail rather than showing an empty log.
TEST_F(UsageLogFilesTest, SomethingOtherThanAFileInPlaceOfALogIsRefused) {
  struct Case {
    const char* file;
    std::u16string named;
  };
  const Case cases[] = {{"license.log", dir.Text("license.log")}, {"licbkup.log", u"backup"}};
  for (const Case& c : cases) {
    for (const test::StandIn kind : test::StandIns()) {
      SCOPED_TRACE(std::string(c.file) + " as " + test::StandInName(kind));
      const fs::path path = dir.path() / c.file;
      ASSERT_TRUE(test::PutStandIn(path, kind));
      logger.Clear();
      auto appended = std::make_shared<int32_t>(-1);
      ASSERT_TRUE(test::ComesBack(
          [appended] { *appended = AddRecordToLog(Record(1001, u"pro", kStart, kStart + 600)); }));
      EXPECT_EQ(0x8000, *appended);
      EXPECT_TRUE(logger.Contains(kError, u"Not a regular file, refused: '" + c.named + u"'"));

      if (std::string(c.file) == "license.log") {
        logger.Clear();
        auto listed = std::make_shared<int32_t>(-1);
        ASSERT_TRUE(test::ComesBack([listed] {
          LicenseClientProductRunList* list = nullptr;
          *listed = LicenseClient_GetLastProductsRun(60, &list);
          LicenseClient_FreeProductRunList(&list);
        }));
        EXPECT_EQ(0x8000, *listed);
        EXPECT_TRUE(logger.Contains(kError, u"Not a regular file, refused: '" + c.named + u"'"));
      }
      EXPECT_TRUE(test::StandInUntouched(path, kind));
      fs::remove_all(path);
      fs::remove(dir.path() / (std::string(c.file) + ".fifo"));
      fs::remove(LogPath());
      platform::SetNormal(test::ToText(ShadowPath()).c_str());
      fs::remove(ShadowPath());
    }
  }
}

bool PathRegistered(CaptureLogger& logger) {
  for (const std::u16string& text : logger.Texts(kTrace)) {
    if (text.starts_with(u"Adding path '")) return true;
  }
  return false;
}

// A device that runs full: played by the write fault on every target, and a real tmpfs on Linux.
enum class Device { Played, Tmpfs };

class FullDeviceTest : public UsageLogFilesTest, public ::testing::WithParamInterface<Device> {};

TEST_P(FullDeviceTest, AFailedAppendLeavesNoPartialLineAndRegistersNothingUntilSpaceReturns) {
  std::optional<test::SmallTmpfs> tmpfs;
  fs::path logs = dir.path();
  if (GetParam() == Device::Tmpfs) {
    tmpfs.emplace(64 * 1024);
    if (!tmpfs->Mounted()) GTEST_SKIP() << tmpfs->Why();
    logs = tmpfs->path();
    SetLogDirectory(test::ToText(logs).c_str());
  }
  const UsageRecord first = Record(1001, u"pro", kStart, kStart + 600);
  const UsageRecord second = Record(1002, u"pro", kStart + 900, kStart + 1200);
  const std::string line = FileLine(first);
  // The usage log's last page has 50 bytes left and the shadow copy's far more, so the shadow
  // copy takes the line and the usage log only its first 50 bytes.
  constexpr std::size_t kRoom = 50;
  const std::string logBefore = Filler(4096 - kRoom);
  const std::string shadowBefore = Filler(100);
  test::WriteFile(logs / "license.log", logBefore);
  test::WriteFile(logs / "licbkup.log", shadowBefore);
  logger.Clear();
  {
    std::optional<test::LimitedDevice> played;
    if (tmpfs) {
      tmpfs->Fill();
    } else {
      played.emplace(line.size() + kRoom);
    }
    EXPECT_EQ(0x8000, AddRecordToLog(first));
    if (tmpfs) tmpfs->Free();
  }

  const std::u16string logPath = test::ToText(logs / "license.log");
  EXPECT_EQ(logBefore, test::ReadFile(logs / "license.log"));
  EXPECT_EQ(shadowBefore + line, test::ReadFile(logs / "licbkup.log"));
  EXPECT_EQ(std::vector<std::u16string>{u"unable to write log file (error " +
                                        Utf8ToUtf16(std::to_string(platform::kDiskFullError)) +
                                        u", 50 of " + Utf8ToUtf16(std::to_string(line.size())) +
                                        u" bytes written) for '" + logPath + u"'"},
            logger.Texts(kError));
  EXPECT_TRUE(logger.Contains(kInfo, u"partial line removed from '" + logPath + u"'"));
  EXPECT_FALSE(PathRegistered(logger));
  EXPECT_TRUE(LoadLastSentEntries().empty());

  // Space has returned: the next record is written whole, and the directory registered.
  ASSERT_EQ(0, AddRecordToLog(second));
  EXPECT_EQ(logBefore + FileLine(second), test::ReadFile(logs / "license.log"));
  EXPECT_EQ(shadowBefore + line + FileLine(second), test::ReadFile(logs / "licbkup.log"));
  EXPECT_EQ(std::vector<int32_t>{1002}, ProductIds(Load()));
  EXPECT_TRUE(PathRegistered(logger));
  EXPECT_EQ(1u, LoadLastSentEntries().size());
}

INSTANTIATE_TEST_SUITE_P(Devices, FullDeviceTest, ::testing::Values(Device::Played, Device::Tmpfs),
                         [](const ::testing::TestParamInfo<Device>& param) {
                           return param.param == Device::Played ? "Played" : "Tmpfs";
                         });

// A host may point the library at a folder that does not exist yet.
TEST_F(UsageLogFilesTest, AMissingUsageLogDirectoryIsCreatedWithItsParents) {
  const fs::path logs = dir.path() / "new" / "deeper";
  const std::u16string text = test::ToText(logs);
  ASSERT_EQ(0, LicenseClient_SetLicenseLogFilePath(ToPublic(text.c_str())));
  const UsageRecord r = Record(1001, u"pro", kStart, kStart + 600);

  ASSERT_EQ(0, AddRecordToLog(r));

  EXPECT_EQ(FileLine(r), test::ReadFile(logs / "license.log"));
  EXPECT_EQ(FileLine(r), test::ReadFile(logs / "licbkup.log"));
  EXPECT_EQ(1u, LoadLastSentEntries().size());
}

TEST_F(UsageLogFilesTest, ADirectoryThatCannotBeCreatedFailsTheAppendAndIsNamed) {
  test::WriteFile(dir.path() / "file", "x");
  const std::u16string blocked = test::ToText(dir.path() / "file" / "logs");
  ASSERT_EQ(0, LicenseClient_SetLicenseLogFilePath(ToPublic(blocked.c_str())));

  EXPECT_EQ(0x8000, AddRecordToLog(Record(1001, u"pro", kStart, kStart + 600)));

  const std::vector<std::u16string> errors = logger.Texts(kError);
  ASSERT_EQ(1u, errors.size());
  EXPECT_TRUE(errors[0].starts_with(u"Unable to create dir " + blocked + u" (error "))
      << Utf16ToUtf8(errors[0]);
  // No open was tried, so no retries were spent on it.
  const std::vector<std::u16string> infos = logger.Texts(kInfo);
  EXPECT_TRUE(std::none_of(infos.begin(), infos.end(), [](const std::u16string& text) {
    return text.starts_with(u"unable to open");
  }));
  EXPECT_FALSE(PathRegistered(logger));
  EXPECT_TRUE(LoadLastSentEntries().empty());
  EXPECT_TRUE(DateRuleConsulted());
}

// Appends keep what they read from the store while it is unchanged; another process's change
// between two appends must still show in the second: its "LastSent" entry, removed, comes back,
// and the server the line is compared with is read again.
TEST_F(UsageLogFilesTest, ChangesFromOutsideBetweenTwoAppendsShowInTheSecond) {
  const platform::RegistryRoot root = test::RegistrySandbox::WriteRoot();
  store.SetDword(root, kPolicyKey, u"PLEXONServer", 1);
  store.SetString(root, kPolicyKey, kServerValue, u"licensing.example");
  const UsageRecord r = Record(1001, u"pro", kStart, kStart + 600);
  ASSERT_EQ(0, AddRecordToLog(r));
  // The record's server is the configured one, so the line gives it as "0".
  const std::string first = FileLine(r);
  const std::vector<RegisteredDirectory> registered = RegisteredDirectories();
  ASSERT_EQ(1u, registered.size());
  const std::u16string entry = std::u16string(kLastSentKey) + u"\\" + registered[0].name;

  ASSERT_TRUE(testing::DeleteKeyFromOutside(root, entry.c_str()));
  ASSERT_TRUE(testing::DeleteKeyFromOutside(root, kPolicyKey));
  ASSERT_EQ(0, AddRecordToLog(r));

  const std::string second = FileLine(r);
  EXPECT_NE(first, second);
  EXPECT_EQ(first + second, test::ReadFile(LogPath()));
  EXPECT_EQ(first + second, test::ReadFile(ShadowPath()));
  const std::vector<RegisteredDirectory> again = RegisteredDirectories();
  ASSERT_EQ(1u, again.size());
  EXPECT_EQ(registered[0].location, again[0].location);
}

TEST_F(UsageLogFilesTest, LargeLogIsLoadedFromTheFirstLineEndingInItsTail) {
  constexpr std::size_t kTotal = 3000000;
  constexpr std::size_t kTailStart = kTotal - 2560000;  // a line ending here or later is read
  struct Case {
    std::size_t recordEnd;
    std::vector<int32_t> loaded;
  };
  for (const Case& c : {Case{kTailStart, {1, 2}}, Case{kTailStart - 1, {2}}}) {
    SCOPED_TRACE(c.recordEnd);
    const std::string first = FileLine(Record(1, u"a", kStart, kStart + 60));
    const std::string last = FileLine(Record(2, u"b", kStart, kStart + 60));
    std::string text = Filler(c.recordEnd - first.size()) + first;
    text += Filler(kTotal - text.size() - last.size()) + last;
    ASSERT_EQ(kTotal, text.size());
    test::WriteFile(LogPath(), text);
    logger.Clear();

    EXPECT_EQ(c.loaded, ProductIds(Load()));
    EXPECT_TRUE(logger.Contains(
        kWarning,
        u"ReadOnlyLogHandler::Load: log file exceeds max; truncating (3000000 > 2560000)"));
  }
}

TEST_F(UsageLogFilesTest, MixedGenerationsLoadTwoRecordsAndKeepTheFutureLine) {
  const std::string future = "B9b1001|8.11.7|new|fields|here|B9b";
  test::WriteFile(LogPath(),
                  FileLine(Record(1001, u"pro", kStart, kStart + 60)) +
                      "B3b1002|8.11.7|SITE|srv.example|PC1|HS|U1|US|001262304000|001262305800|"
                      "4242|FB3b\r\n" +
                      future + "\r\n" + "B4b1003|8.11.7|SITE|srv|PC1|HS|U1|US|1|2|3|F|XB3b\r\n");
  std::vector<std::u16string> futureLines;

  EXPECT_EQ((std::vector<int32_t>{1001, 1002}), ProductIds(Load(&futureLines)));
  EXPECT_EQ(std::vector<std::u16string>{Utf8ToUtf16(future)}, futureLines);
}

TEST_F(UsageLogFilesTest, DamagedLinesAreDroppedAndTheRestLoads) {
  std::string text(5 * 1024 * 1024, 'a');  // one 5 MB line, read in pieces
  text.insert(0, "B4b");
  text += "B4b\r\n";
  text += FileLine(Record(1, u"a", kStart, kStart + 60));
  text += "X4b1001|8.11.7|SITE|srv|PC1|HS|U1|US|1262304000|1262305800|3|F|XB4b\r\n";  // bad tag
  text += "B4b|B4b\r\n";                                                              // short
  text += "B4b1001|8.11.7B4b\r\n";                          // too few values
  text += "B4bx|y|z|w|v|u|t|s|r|q|p|o|n|m|l|kB4b\r\n";      // too many, not numbers
  text += "\xff\xfe\xc3\x28\xe2\x82|\xf0\x28\x8c\x28\r\n";  // invalid UTF-8
  text += std::string("B4b1\0\0|\0|B4b\r\n", 13);           // NUL bytes
  text += "\r\n\n";                                         // blank lines
  text += FileLine(Record(2, u"b", kStart, kStart + 60));
  std::string last = FileLine(Record(3, u"c", kStart, kStart + 60));
  last.resize(last.size() - 2);  // no final line break
  text += last;
  test::WriteFile(LogPath(), text);

  EXPECT_EQ((std::vector<int32_t>{1, 2, 3}), ProductIds(Load()));
}

// A line longer than any the library writes is dropped without being held; one of exactly the
// longest length is still read as a line.
TEST_F(UsageLogFilesTest, LinesLongerThanAnyRecordAreDropped) {
  const auto garbage = [](std::size_t bytes) {  // with its CR LF
    return "B4b" + std::string(bytes - 8, '|') + "B4b\r\n";
  };
  std::string text = garbage(kMaxLoadLineBytes);
  text += FileLine(Record(1, u"a", kStart, kStart + 60));
  text += garbage(kMaxLoadLineBytes + 1);
  text += FileLine(Record(2, u"b", kStart, kStart + 60));
  text += std::string(kMaxLoadLineBytes + 1, 'x');  // unterminated, at the end
  test::WriteFile(LogPath(), text);

  EXPECT_EQ((std::vector<int32_t>{1, 2}), ProductIds(Load()));
  const std::vector<std::u16string> debug = logger.Texts(kDebug);
  const std::u16string dropped = u"ReadOnlyLogHandler::Load: dropping a line longer than " +
                                 Utf8ToUtf16(std::to_string(kMaxLoadLineBytes)) + u" bytes";
  EXPECT_EQ(2, std::count(debug.begin(), debug.end(), dropped));
}

// The straightforward grouping: every record offered to every record of its usage list.
UsageCollection ReferenceCollection(const std::vector<UsageRecord>& records) {
  UsageCollection collection;
  for (const UsageRecord& record : records) {
    std::vector<UsageList>& lists = collection[record.productID];
    UsageList* target = nullptr;
    for (UsageList& list : lists) {
      const UsageRecord& k = list.records.front();
      if (EqualsNoCase(k.FeatureString, record.FeatureString) &&
          EqualsNoCase(k.ServerName, record.ServerName) && EqualsNoCase(k.ActKey, record.ActKey) &&
          EqualsNoCase(k.ClientAttributes, record.ClientAttributes)) {
        target = &list;
        break;
      }
    }
    if (!target) target = &lists.emplace_back();
    bool merged = false;
    for (UsageRecord& r : target->records) {
      if (r.Merge(record, 2)) {
        merged = true;
        break;
      }
    }
    if (!merged) target->records.push_back(record);
  }
  return collection;
}

TEST_F(UsageLogFilesTest, CollectionMatchesOfferingEveryRecordInListOrder) {
  std::mt19937 random(12345);
  std::vector<UsageRecord> records;
  const char16_t* features[] = {u"pro", u"PRO", u"lite"};
  const char16_t* users[] = {u"PC1\\anna", u"PC1\\ben"};
  for (int i = 0; i < 3000; ++i) {
    const int64_t start = kStart + static_cast<int64_t>(random() % 40000);
    UsageRecord r = Record(1 + static_cast<int32_t>(random() % 3), features[random() % 3], start,
                           start + static_cast<int64_t>(random() % 400));
    CopyCut(r.userName, users[random() % 2]);
    if (random() % 4 == 0) CopyCut(r.ServerName, u"LICENSING.example");
    records.push_back(r);
  }
  logger.Clear();
  const UsageCollection expected = ReferenceCollection(records);
  const std::size_t expectedMessages = logger.Messages().size();
  logger.Clear();

  UsageCollection collection;
  ASSERT_EQ(0, FillCollection(records, collection));

  // The same merges and the same warnings about older records, in the same order.
  EXPECT_EQ(expectedMessages + 1, logger.Messages().size());
  ASSERT_EQ(expected.size(), collection.size());
  for (const auto& [product, lists] : expected) {
    const std::vector<UsageList>& actual = collection.at(product);
    ASSERT_EQ(lists.size(), actual.size());
    for (std::size_t l = 0; l < lists.size(); ++l) {
      ASSERT_EQ(lists[l].records.size(), actual[l].records.size());
      for (std::size_t i = 0; i < lists[l].records.size(); ++i) {
        const UsageRecord& e = lists[l].records[i];
        const UsageRecord& a = actual[l].records[i];
        EXPECT_TRUE(e.Matches(a, true, true));
        EXPECT_EQ(e.startTime, a.startTime);
        EXPECT_EQ(e.endTime, a.endTime);
      }
    }
  }
}

TEST_F(UsageLogFilesTest, InvalidRecordDiscardsTheCollection) {
  std::vector<UsageRecord> records{Record(1, u"a", kStart, kStart + 60),
                                   Record(1, u"a", kStart + 60, kStart)};
  UsageCollection collection;
  EXPECT_EQ(0x8000, FillCollection(records, collection));
  EXPECT_TRUE(collection.empty());
  EXPECT_TRUE(logger.Contains(kDebug, u"Error adding license (32768)"));
}

class LastProductsRunTest : public UsageLogFilesTest {
 protected:
  std::vector<LicenseClientProductRun> Runs(uint32_t minutes) {
    LicenseClientProductRunList* list = nullptr;
    EXPECT_EQ(0, LicenseClient_GetLastProductsRun(minutes, &list));
    std::vector<LicenseClientProductRun> runs;
    if (!list) return runs;
    runs.assign(list->runs, list->runs + list->count);
    for (LicenseClientProductRun& run : runs) {
      int32_t locale = 0;
      EXPECT_EQ(0, LicenseClient_GetProductLocale(run.clientAttributes, &locale));
      EXPECT_EQ(1033, locale);
      run.clientAttributes = nullptr;  // freed with the list
    }
    LicenseClient_FreeProductRunList(&list);
    EXPECT_EQ(nullptr, list);
    return runs;
  }
  static std::u16string Text(const LC_WCHAR* text) { return FromPublic(text); }
};

TEST_F(LastProductsRunTest, TouchingPeriodsComeBackAsOneRunAndOtherFeaturesApart) {
  struct Case {
    const char16_t* secondFeature;
    std::vector<std::u16string> features;
  };
  for (const Case& c : {Case{u"pro", {u"PRO"}}, Case{u"lite", {u"PRO", u"LITE"}}}) {
    SCOPED_TRACE(Utf16ToUtf8(c.secondFeature));
    fs::remove(LogPath());
    const int64_t now = CurrentUnixTime();
    test::WriteFile(LogPath(), FileLine(Record(1001, u"pro", now - 3600, now - 1800)) +
                                   FileLine(Record(1001, c.secondFeature, now - 1680, now - 60)));

    const std::vector<LicenseClientProductRun> runs = Runs(120);

    std::vector<std::u16string> features;
    for (const LicenseClientProductRun& run : runs) {
      features.push_back(Text(run.featureString));
      EXPECT_EQ(1001, run.productId);
      EXPECT_EQ(u"1001", Text(run.productIdText));
      EXPECT_EQ(u"8.11.7", Text(run.version));
      EXPECT_EQ(u"", Text(run.reserved));
    }
    EXPECT_EQ(c.features, features);
  }
}

TEST_F(LastProductsRunTest, OnlyRunsEndingWithinTheMinutesComeBackWithTheirProductName) {
  const int64_t now = CurrentUnixTime();
  store.SetString(RegKey::UseLocalMachine() ? platform::RegistryRoot::LocalMachine
                                            : platform::RegistryRoot::CurrentUser,
                  std::u16string(kBaseKey) + u"\\Applications\\7", u"ProductName", u"Seven");
  test::WriteFile(LogPath(), FileLine(Record(8, u"", now - 7200, now - 3700)) +
                                 FileLine(Record(7, u"", now - 600, now - 60)));

  const std::vector<LicenseClientProductRun> runs = Runs(60);

  ASSERT_EQ(1u, runs.size());
  EXPECT_EQ(7, runs[0].productId);
  EXPECT_EQ(u"Seven", Text(runs[0].productName));
}

// Long texts in characters of three UTF-8 bytes make a line far longer than 4095 bytes, yet
// within the field capacities and the line capacity: it is written whole and read back whole.
TEST_F(LastProductsRunTest, ARecordWithALongUtf8LineIsReadBack) {
  const std::u16string feature(kFeatureStringCapacity - 1, u'\u6F22');
  const int64_t now = CurrentUnixTime();
  UsageRecord r = Record(1001, feature.c_str(), now - 600, now - 60);
  CopyCut(r.ClientAttributes,
          u"osver=10.0.0.0;arch=1;locale=1033;note=" + std::u16string(640, u'\u5B57'));
  r.Validate();
  ASSERT_TRUE(r.IsValid);
  ASSERT_EQ(0, AddRecordToLog(r));
  const std::string line = FileLine(r);
  ASSERT_EQ(line, test::ReadFile(LogPath()));
  EXPECT_GT(line.size(), 5000u);
  EXPECT_LE(line.size(), kMaxLoadLineBytes);

  const std::vector<LicenseClientProductRun> runs = Runs(60);

  ASSERT_EQ(1u, runs.size());
  EXPECT_EQ(1001, runs[0].productId);
  EXPECT_EQ(feature, Text(runs[0].featureString));
}

// The largest count of minutes reaches back before any run; read as a signed number it would
// reach into the future and find none.
TEST_F(LastProductsRunTest, MinutesAreUnsigned) {
  const int64_t now = CurrentUnixTime();
  test::WriteFile(LogPath(), FileLine(Record(1001, u"old", kStart, kStart + 60)) +
                                 FileLine(Record(1002, u"new", now - 3600, now - 1800)));
  struct Case {
    uint32_t minutes;
    std::vector<int32_t> products;
  };
  for (const Case& c : {Case{0xFFFFFFFFu, {1001, 1002}}, Case{0x80000000u, {1001, 1002}},
                        Case{60, {1002}}, Case{0, {}}}) {
    SCOPED_TRACE(c.minutes);
    std::vector<int32_t> products;
    for (const LicenseClientProductRun& run : Runs(c.minutes))
      products.push_back(run.productId);
    EXPECT_EQ(c.products, products);
  }
}

TEST_F(LastProductsRunTest, EmptyOrMissingLogGivesNoList) {
  for (const bool exists : {false, true}) {
    SCOPED_TRACE(exists);
    if (exists) test::WriteFile(LogPath(), "");
    LicenseClientProductRunList* list = reinterpret_cast<LicenseClientProductRunList*>(&list);
    EXPECT_EQ(0, LicenseClient_GetLastProductsRun(60, &list));
    EXPECT_EQ(nullptr, list);
  }
  EXPECT_EQ(-126, LicenseClient_GetLastProductsRun(60, nullptr));
}

// The runs come back as the usage collection groups and merges the loaded records, with the same
// messages while the log is read: lines of every generation and invalid ones, merges out of order,
// a later period inside an earlier one (the run's end moves back), an older start (refused with a
// warning), equal starts, texts that differ only in case, several lists and interleaved products.
TEST_F(LastProductsRunTest, RunsAndMessagesMatchTheUsageCollectionOfTheLoadedLog) {
  const int64_t now = CurrentUnixTime();
  const int64_t k = now - 20 * 3600;  // well before any window asked for below but the widest
  const auto token = [](int64_t time) {
    char16_t text[kTimeTextCapacity];
    FormatTimeToken(time, text, kTimeTextCapacity);
    return Utf16ToUtf8(text);
  };
  // A V4 line with the sample values but the given product, feature, attributes and period.
  const auto v4 = [&](int32_t product, const char* feature, const char* attributes, int64_t start,
                      int64_t end) {
    std::string line = "B4b" + std::to_string(product);
    line += "|8.11.7|SITE-42|licensing.example|PC1.example|S-1-5-21-1-2-3|PC1\\anna|";
    line += "S-1-5-21-1-2-3-1001|" + token(start) + "|" + token(end) + "|4242|";
    line += std::string(feature) + "|" + attributes + "B4b\r\n";
    return line;
  };
  const char* attributes = "osver=10.0.0.0;arch=1;locale=1033";
  const char* otherCase = "OSVER=10.0.0.0;arch=1;locale=1033";
  std::string text;
  text += v4(1002, "pro", attributes, k, k + 600);
  text += v4(1001, "pro;net", attributes, k, k + 300);
  text += v4(1002, "pro", attributes, k + 100, k + 200);  // inside: the end moves back to k + 200
  text += v4(1001, "PRO;NET", otherCase, k + 300, k + 600);   // same list, a run of its own
  text += v4(1002, "pro", attributes, k + 300, k + 900);      // within the tolerance of k + 200
  text += v4(1001, "pro;net", attributes, k + 300, k + 600);  // merges with the first 1001 run
  text += v4(1002, "pro", attributes, k - 600, k - 300);      // older: warned about, a new run
  text += v4(1002, "pro", attributes, k - 600, k - 200);      // equal start: merges with it
  text += v4(1003, "lite", attributes, now - 600, now - 60);
  text += v4(1002, "PRO", attributes, k + 2000, k + 2100);  // after a gap: a new run
  text +=
      "B3b1001|8.11.7|SITE-42|licensing.example|PC1.example|S-1-5-21-1-2-3|PC1\\anna|"
      "S-1-5-21-1-2-3-1001|" +
      token(k + 600) + "|" + token(k + 900) + "|4242|pro;netB3b\r\n";
  text += "B2b1001|8.11.7|0|PC1.example|S-1-5-21-1-2-3|PC1\\anna|S-1-5-21-1-2-3-1001|" + token(k) +
          "|" + token(k + 60) + "|4242|proB2b\r\n";
  text += v4(1004, "pro", attributes, k + 60, k);  // ends before it starts: invalid
  text += "B1b1001|8.11.7|old|B1b\r\n";
  text += "B9b1001|8.11.7|new|fields|here|B9b\r\n";
  text += "B4b1001|8.11.7|SITE|srv|PC1|HS|U1|US|1|2|3|F|XB3b\r\n";
  text += "\r\n";
  text += v4(1002, "pro", attributes, k + 2100, now - 1800);  // continues the run after the gap
  test::WriteFile(LogPath(), text);

  struct Entry {
    int32_t product;
    std::u16string feature;
    std::u16string version;
    bool operator==(const Entry&) const = default;
  };
  for (const uint32_t minutes : {0xFFFFFFFFu, 60u}) {
    SCOPED_TRACE(minutes);
    // One call first, so that what the process reads once (and announces once) is read before
    // the messages are compared.
    LicenseClientProductRunList* warm = nullptr;
    ASSERT_EQ(0, LicenseClient_GetLastProductsRun(minutes, &warm));
    LicenseClient_FreeProductRunList(&warm);
    // What the usage collection holds when the records go into it as they are loaded.
    logger.Clear();
    UsageCollection collection;
    {
      UsageCollector collector(collection);
      ReadOnlyLogHandler handler;
      ASSERT_EQ(0, handler.Load([&](const UsageRecord& r) { ASSERT_EQ(0, collector.Add(r)); }));
    }
    const std::vector<test::CapturedMessage> loading = logger.Messages();
    const int64_t cutoff = CurrentUnixTime() - int64_t{minutes} * 60;
    std::vector<Entry> expected;
    for (const auto& [product, lists] : collection) {
      for (const UsageList& list : lists) {
        for (const UsageRecord& r : list.records) {
          if (r.endTime >= cutoff) expected.push_back({product, r.FeatureString, r.Version});
        }
      }
    }
    ASSERT_EQ(minutes == 60u ? 2u : 8u, expected.size());

    logger.Clear();
    LicenseClientProductRunList* list = nullptr;
    ASSERT_EQ(0, LicenseClient_GetLastProductsRun(minutes, &list));
    ASSERT_NE(nullptr, list);
    std::vector<Entry> actual;
    for (int32_t i = 0; i < list->count; ++i) {
      const LicenseClientProductRun& run = list->runs[i];
      actual.push_back({run.productId, Text(run.featureString), Text(run.version)});
      EXPECT_EQ(Utf8ToUtf16(std::to_string(run.productId)), Text(run.productIdText));
    }
    LicenseClient_FreeProductRunList(&list);
    EXPECT_EQ(expected, actual);

    // The messages of reading and merging, in order, after the one that announces the load.
    const std::vector<test::CapturedMessage> messages = logger.Messages();
    ASSERT_GT(messages.size(), loading.size());
    EXPECT_EQ(u"Filling license collection to send", messages[0].text);
    for (std::size_t i = 0; i < loading.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(loading[i].severity, messages[i + 1].severity);
      EXPECT_EQ(loading[i].text, messages[i + 1].text);
    }
  }
  const std::vector<std::u16string> warnings = logger.Texts(kWarning);
  EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [](const std::u16string& t) {
    return t.starts_with(u"Trying to merge older license");
  }));
}

TEST_F(UsageLogFilesTest, ConcurrentAppendsKeepEveryLineWhole) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kPerThread; ++i) {
        AddRecordToLog(Record(100 + t, u"pro", kStart + i * 1000, kStart + i * 1000 + 60));
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();

  for (const fs::path& path : {LogPath(), ShadowPath()}) {
    SCOPED_TRACE(path.string());
    const std::string text = test::ReadFile(path);
    EXPECT_EQ(static_cast<std::size_t>(kThreads * kPerThread), CountLines(text));
  }
  std::vector<UsageRecord> records = Load();
  ASSERT_EQ(static_cast<std::size_t>(kThreads * kPerThread), records.size());
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(kPerThread, std::count_if(records.begin(), records.end(), [t](const UsageRecord& r) {
                return r.productID == 100 + t;
              }));
  }
}

}  // namespace
}  // namespace korvex
