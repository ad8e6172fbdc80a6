// Every program answers --version with "<program> <version>" and exit code 0, the version being
// the project's (the generated header), so that no program keeps a copy of its own.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/project_version.h"

namespace {

struct Output {
  std::string text;
  int exitCode = -1;
};

// The program's standard output and exit code; standard error stays the test's own.
Output RunProgram(const std::string& command) {
  Output output;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[256];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    output.text.append(buffer, n);
  const int status = ::pclose(pipe);
  if (status != -1 && WIFEXITED(status)) output.exitCode = WEXITSTATUS(status);
  return output;
}

TEST(ProgramVersion, EveryProgramPrintsItsNameAndTheProjectVersion) {
  struct Case {
    const char* name;
    const char* path;
  };
  const Case cases[] = {
      {"licctl", LICCTL_PATH},
      {"licctl-reg", LICCTL_REG_PATH},
      {"Tarnell.logrelay", LOGRELAY_PATH},
      {"plexon-server", PLEXON_SERVER_PATH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string command = "'";
    command += c.path;
    command += "' --version";
    const Output output = RunProgram(command);
    std::string expected = c.name;
    expected += ' ';
    expected += korvex::kProjectVersion;
    expected += '\n';
    EXPECT_EQ(output.text, expected);
    EXPECT_EQ(output.exitCode, 0);
  }
}

// "licctl reg" hands its arguments to licctl-reg, whose answer is its own name.
TEST(ProgramVersion, LicctlRegForwardsToLicctlReg) {
  std::string command = "'";
  command += LICCTL_PATH;
  command += "' reg --version";
  const Output output = RunProgram(command);
  std::string expected = "licctl-reg ";
  expected += korvex::kProjectVersion;
  expected += '\n';
  EXPECT_EQ(output.text, expected);
  EXPECT_EQ(output.exitCode, 0);
}

TEST(ProgramVersion, GeneratedNumbersMakeTheVersionText) {
  std::string joined = std::to_string(korvex::kProjectVersionMajor);
  for (int part :
       {korvex::kProjectVersionMinor, korvex::kProjectVersionPatch, korvex::kProjectVersionTweak}) {
    joined += '.';
    joined += std::to_string(part);
  }
  EXPECT_EQ(joined, korvex::kProjectVersion);
}

}  // namespace
