// The Windows command line composed from program arguments: plain arguments quoted only where the
// C runtime needs it, and an option with its value in quotes directly behind it.
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"

namespace korvex {
namespace {

using platform::ProgramArgument;

std::u16string Composed(const ProgramArgument& argument) {
  std::u16string commandLine;
  AppendArgument(commandLine, argument);
  return commandLine;
}

TEST(CommandLineTest, PlainArgumentsAreQuotedOnlyWhereNeeded) {
  const struct {
    std::u16string argument;
    std::u16string written;
  } cases[] = {
      {u"plain", u"plain"},
      {u"back\\slash\\", u"back\\slash\\"},  // no quotes: backslashes stay as they are
      {u"two words", u"\"two words\""},
      {u"", u"\"\""},
      {u"tab\there", u"\"tab\there\""},
      {u"say \"hi\"", u"\"say \\\"hi\\\"\""},
      {u"a\\\"b", u"\"a\\\\\\\"b\""},          // a\"b: the backslash doubled, the quote escaped
      {u"end\\ dir\\", u"\"end\\ dir\\\\\""},  // the last backslash would escape the quote
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.written, Composed(c.argument)) << Utf16ToUtf8(c.argument);
  }
}

TEST(CommandLineTest, AnOptionWithAQuotedValueIsTheOptionThenTheValueInQuotes) {
  const struct {
    std::u16string option;
    std::u16string value;
    std::u16string written;
  } cases[] = {
      {u"-l", u"C:\\Tarnell\\licmsg.log", u"-l\"C:\\Tarnell\\licmsg.log\""},
      {u"-l", u"C:\\Program Files\\licmsg.log", u"-l\"C:\\Program Files\\licmsg.log\""},
      // A trailing backslash is doubled so that it does not escape the closing quote.
      {u"-l", u"C:\\logs\\", u"-l\"C:\\logs\\\\\""},
      {u"-l", u"\\\\server\\share\\", u"-l\"\\\\server\\share\\\\\""},
      {u"-l", u"", u"-l\"\""},
      {u"-l", u"say \"hi\"", u"-l\"say \\\"hi\\\"\""},
      // An option that cannot stand bare before a quote is quoted with its value as a whole.
      {u"-x y", u"v", u"\"-x yv\""},
      {u"-x\\", u"v w", u"\"-x\\v w\""},
  };
  for (const auto& c : cases) {
    const ProgramArgument argument = ProgramArgument::OptionWithQuotedValue(c.option, c.value);
    EXPECT_EQ(c.option + c.value, argument.Text());
    EXPECT_EQ(c.written, Composed(argument)) << Utf16ToUtf8(c.option + c.value);
  }
}

TEST(CommandLineTest, TheTransmitterCommandLine) {
  const std::vector<ProgramArgument> arguments = {
      std::u16string(u"Tarnell.logrelay.exe"),
      ProgramArgument::OptionWithQuotedValue(u"-l", u"C:\\ProgramData\\Tarnell\\licmsg.log"),
      std::u16string(u"-v5"),
  };
  EXPECT_EQ(u"Tarnell.logrelay.exe -l\"C:\\ProgramData\\Tarnell\\licmsg.log\" -v5",
            ComposeCommandLine(arguments));
  EXPECT_EQ(u"", ComposeCommandLine({}));
}

}  // namespace
}  // namespace korvex
