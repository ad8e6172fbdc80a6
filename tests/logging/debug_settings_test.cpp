/*
 * Tests how debug settings reach the built-in logger. ParseSeverityMask turns a mask text into the
 * six enable flags, and LoadDebugSettings reads the QD_LMDEBUGLOG* and QD_LMFORCESEND variables,
 * or values from a sandboxed registry store when its switch is on. Every test resets logging
 * before and after, and the fixture unsets the three variables, so results depend only on what a
 * test sets. Flags reads the outcome back through GetLogger.
 */
#include "diagnostics/debug_settings.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "diagnostics/built_in_logger.h"
#include "diagnostics/logging_testing.h"
#include "logging/current_logger.h"
#include "logging/log_line_matcher.h"
#include "support/registry_sandbox.h"
#include "support/scoped_environment.h"
#include "support/temp_dir.h"

namespace korvex {
namespace {

using test::ScopedEnvironment;

// The six enable flags of the built-in logger, Fatal first, as a text like "FE-I--".
std::string Flags() {
  const char names[] = "FEWIDT";
  std::string flags;
  for (int32_t severity = 0; severity >= -5; --severity) {
    // Severities run from 0 down to -5, so -severity indexes names: 0 gives 'F', and -5 gives 'T'.
    flags.push_back(GetLogger()->IsSeverityEnabled(severity) ? names[-severity] : '-');
  }
  return flags;
}

class DebugSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ResetLogging(); }
  void TearDown() override { testing::ResetLogging(); }

  test::RegistrySandbox store;
  test::TempDir dir;
  // No variable of the developer's environment leaks into a test.
  ScopedEnvironment file{"QD_LMDEBUGLOGFILE", std::nullopt};
  ScopedEnvironment level{"QD_LMDEBUGLOGLEVEL", std::nullopt};
  ScopedEnvironment force{"QD_LMFORCESEND", std::nullopt};
};

TEST_F(DebugSettingsTest, SeverityMasks) {
  struct Case {
    const char16_t* mask;
    const char* flags;
  };
  // Entries apply left to right, so "ALL;DEBUG=0" clears Debug while "DEBUG=0;ALL" does not. A
  // bare "INFO" enables nothing. 0x10 and 010 count as on. Non-numbers, unknown names and empty
  // names are ignored.
  const Case cases[] = {
      {u"ALL", "FEWIDT"},
      {u"all", "FEWIDT"},
      {u" debug = \"1\" ", "----D-"},
      {u"INFO", "------"},
      {u"ERROR=1;WARNING=1;DEBUG=0", "-EW---"},
      {u"ALL;DEBUG=0", "FEWI-T"},
      {u"DEBUG=0;ALL", "FEWIDT"},
      {u"error=0x10,,warning=010;;trace=0", "-EW---"},
      {u"FATAL=abc;NOSUCH=1;=1", "------"},
      {u"", "------"},
  };
  for (const Case& c : cases) {
    // Reset on each case so that every mask starts from all severities off.
    testing::ResetLogging();
    ParseSeverityMask(c.mask);
    EXPECT_EQ(c.flags, Flags()) << Utf16ToUtf8(c.mask);
  }
}

TEST_F(DebugSettingsTest, TheEnvironmentPlacesTheLogAndEnablesSeverities) {
  ScopedEnvironment logFile("QD_LMDEBUGLOGFILE", dir.path().string());
  ScopedEnvironment logLevel("QD_LMDEBUGLOGLEVEL", "ALL;TRACE=0");
  ScopedEnvironment sendLogs("QD_LMFORCESEND", "12");
  const DebugSettings settings = LoadDebugSettings();
  EXPECT_EQ("FEWID-", Flags());
  // "12" is non-zero, so forced sending is on; it is reported as 1 below.
  EXPECT_EQ(std::optional<bool>(true), settings.forcedSend);
  std::string error;
  const auto lines = test::ParseLogLines(test::ReadFile(dir.path() / "licmsg.log"), "\r\n", &error);
  ASSERT_EQ("", error);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ("Info", lines.back().severity);
  EXPECT_EQ("Send logs forced by config: 1", lines.back().text);
}

TEST_F(DebugSettingsTest, ForcedSendingZeroClearsTheFlag) {
  ScopedEnvironment logLevel("QD_LMDEBUGLOGLEVEL", "INFO=1");
  ScopedEnvironment sendLogs("QD_LMFORCESEND", "0");
  ::testing::internal::CaptureStdout();
  const DebugSettings settings = LoadDebugSettings();
  const std::string output = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::optional<bool>(false), settings.forcedSend);
  EXPECT_NE(std::string::npos, output.find("Info:Send logs forced by config: 0"));
}

TEST_F(DebugSettingsTest, OverlongEnvironmentValuesAreIgnored) {
  // "ALL;" plus 2044 spaces is 2048 characters, which is too long, so the whole value is ignored
  // and no flag is set.
  ScopedEnvironment logLevel("QD_LMDEBUGLOGLEVEL", "ALL;" + std::string(2044, ' '));  // 2048
  ScopedEnvironment sendLogs("QD_LMFORCESEND", "1" + std::string(2047, '0'));
  EXPECT_EQ(std::nullopt, LoadDebugSettings().forcedSend);
  EXPECT_EQ("------", Flags());

  // One space fewer makes 2047 characters, which is accepted.
  ScopedEnvironment fits("QD_LMDEBUGLOGLEVEL", "ALL;" + std::string(2043, ' '));  // 2047
  LoadDebugSettings();
  EXPECT_EQ("FEWIDT", Flags());
}

TEST_F(DebugSettingsTest, TheRegistrySwitchTakesPrecedenceOverTheEnvironment) {
  const std::u16string base = u"Software\\Tarnell\\Licensing\\1.1";
  ScopedEnvironment logLevel("QD_LMDEBUGLOGLEVEL", "ALL");
  store.SetDword(platform::RegistryRoot::CurrentUser, base, u"QD_LMDEBUGLOGENABLED", 1);
  // The surrounding spaces are trimmed, and the registry level replaces the environment's "ALL",
  // leaving only Error.
  store.SetString(platform::RegistryRoot::CurrentUser, base, u"QD_LMDEBUGLOGLEVEL", u"  ERROR=1  ");
  store.SetString(platform::RegistryRoot::LocalMachine, base, u"QD_LMDEBUGLOGFILE",
                  test::ToText(dir.path()));
  LoadDebugSettings();
  EXPECT_EQ("-E----", Flags());
  char16_t path[261];
  ASSERT_NE(nullptr, GetDiagnosticLogPath(path, 261));

  // Switched off, the environment is used again.
  store.SetDword(platform::RegistryRoot::CurrentUser, base, u"QD_LMDEBUGLOGENABLED", 0);
  // Flags set from the registry would persist into the next load, so logging is reset first.
  testing::ResetLogging();
  LoadDebugSettings();
  EXPECT_EQ("FEWIDT", Flags());
}

}  // namespace
}  // namespace korvex
