// Debug settings read once when the library is loaded: where the diagnostic log goes, which
// severities it writes, and whether log delivery is forced.
#pragma once

#include <optional>
#include <string>

namespace korvex {

// What the debug settings ask of the layers above the diagnostic log.
struct DebugSettings {
  // "QD_LMFORCESEND", when set: whether log delivery is to be forced.
  std::optional<bool> forcedSend;
};

// Applies the diagnostic log's settings: from the registry when "QD_LMDEBUGLOGENABLED" is set
// there, else from the environment. Returns the rest for the caller to apply.
DebugSettings LoadDebugSettings();

// "KEY=VALUE" pieces separated by ";" or ",", keys the level names, or the piece "ALL".
void ParseSeverityMask(const std::u16string& mask);

}  // namespace korvex
