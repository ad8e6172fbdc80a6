// A text value read at one root without the key objects' fallbacks and log lines: for values
// that must not appear in the diagnostic log, and for reads at a root the lookups do not offer.
#pragma once

#include <string>

#include "platform/registry.h"

namespace korvex {

// False when the key or value is missing or the value is not text.
bool ReadRawText(platform::RegistryRoot root, const char16_t* path, const char16_t* name,
                 std::u16string& text);

}  // namespace korvex
