#include "util/command_line.h"

#include <cstddef>

namespace korvex {

void AppendQuotedArgument(std::u16string& commandLine, std::u16string_view argument) {
  if (!argument.empty() && argument.find_first_of(u" \t\n\v\"") == std::u16string_view::npos) {
    commandLine.append(argument);
    return;
  }
  commandLine.push_back(u'"');
  std::size_t backslashes = 0;
  for (const char16_t unit : argument) {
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

std::u16string ComposeCommandLine(std::span<const std::u16string> arguments) {
  std::u16string commandLine;
  for (const std::u16string& argument : arguments) {
    if (!commandLine.empty()) commandLine.push_back(u' ');
    AppendQuotedArgument(commandLine, argument);
  }
  return commandLine;
}

}  // namespace korvex
