// The baseline for a dropped message: a logger whose only work is its enable check. It is defined
// in its own source file, so that the benchmark's compiler sees no implementation of ILogger it
// could guess at, and every call through it stays a genuine indirect call.
#pragma once

#include <tarnell/logger.h>

namespace korvex::bench {

// A logger with every severity disabled; its DebugFormat checks the Debug flag and returns.
NativeLogging::ILogger& CheckOnlyLogger();

}  // namespace korvex::bench
