// Command lines in the form Windows programs read them: arguments separated by blanks, each
// quoted where needed by the rules of the Microsoft C runtime, so that every argument arrives
// exactly as given and no argument can split into or swallow another.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace korvex {

// Appends one argument, quoted when it is empty or holds a blank, a tab, a line break or a
// double quote; backslashes are doubled only where they precede a quote.
void AppendQuotedArgument(std::u16string& commandLine, std::u16string_view argument);

// The arguments joined by single blanks, each quoted as above.
std::u16string ComposeCommandLine(std::span<const std::u16string> arguments);

}  // namespace korvex
