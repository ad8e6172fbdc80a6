#include "platform/command_line.h"

#include <cstddef>

namespace korvex {

namespace {

constexpr std::u16string_view kNeedsQuotes = u" \t\n\v\"";

// The text in double quotes, read back by the runtime exactly as given.
void AppendInQuotes(std::u16string& commandLine, std::u16string_view text) {
  commandLine.push_back(u'"');
  std::size_t backslashes = 0;
  for (const char16_t unit : text) {
    if (unit == u'\\') {
      ++backslashes;
      continue;
    }
    if (unit == u'"') {
      // Each backslash before a quote is doubled, and the quote itself escaped.
      commandLine.append(2 * backslashes + 1, u'\\');
    } else {
      commandLine.append(backslashes, u'\\');
    }
    backslashes = 0;
    commandLine.push_back(unit);
  }
  // Backslashes before the closing quote are doubled, so that they do not escape it.
  commandLine.append(2 * backslashes, u'\\');
  commandLine.push_back(u'"');
}

}  // namespace

void AppendQuotedArgument(std::u16string& commandLine, std::u16string_view argument) {
  if (!argument.empty() && argument.find_first_of(kNeedsQuotes) == std::u16string_view::npos) {
    commandLine.append(argument);
    return;
  }
  AppendInQuotes(commandLine, argument);
}

void AppendArgument(std::u16string& commandLine, const platform::ProgramArgument& argument) {
  const std::u16string_view option = argument.option;
  // An option that would need quotes of its own, or whose last backslash would escape the
  // opening quote, cannot stand bare before the quoted value; the joined text, quoted as a whole,
  // still reads back the same.
  if (!argument.quotedValue || option.empty() || option.back() == u'\\' ||
      option.find_first_of(kNeedsQuotes) != std::u16string_view::npos) {
    AppendQuotedArgument(commandLine, argument.Text());
    return;
  }
  commandLine.append(option);
  AppendInQuotes(commandLine, argument.value);
}

std::u16string ComposeCommandLine(std::span<const platform::ProgramArgument> arguments) {
  std::u16string commandLine;
  for (const platform::ProgramArgument& argument : arguments) {
    if (!commandLine.empty()) commandLine.push_back(u' ');
    AppendArgument(commandLine, argument);
  }
  return commandLine;
}

}  // namespace korvex
