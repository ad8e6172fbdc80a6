// Debug settings read once when the library is loaded: where the diagnostic log goes, which
// severities it writes, and whether log delivery is forced.
#pragma once

#include <string>

namespace korvex {

// From the registry when "QD_LMDEBUGLOGENABLED" is set there, else from the environment.
void LoadDebugSettings();

// "KEY=VALUE" pieces separated by ";" or ",", keys the level names, or the piece "ALL".
void ParseSeverityMask(const std::u16string& mask);

}  // namespace korvex
