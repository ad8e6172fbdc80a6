// Command lines in the form Windows programs read them: arguments separated by blanks, each
// quoted where needed by the rules of the Microsoft C runtime, so that every argument arrives
// exactly as given and no argument can split into or swallow another.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/process_start.h"

namespace korvex {

// Appends one argument, quoted when it is empty or holds a blank, a tab, a line break or a
// double quote; backslashes are doubled only where they precede a quote.
void AppendQuotedArgument(std::u16string& commandLine, std::u16string_view argument);

// Appends one argument of any kind: a plain one as above; an option with a quoted value as the
// option followed by the value always in quotes (-l"C:\dir\"), escaped by the same rules, so
// that it reads back as option and value joined.
void AppendArgument(std::u16string& commandLine, const platform::ProgramArgument& argument);

// The arguments joined by single blanks, each written as above.
std::u16string ComposeCommandLine(std::span<const platform::ProgramArgument> arguments);

}  // namespace korvex
