// The text encoding of a usage request. The library's transport has always encoded each UTF-16
// unit of a request on its own (AppendUnitsAsUtf8), so a character beyond U+FFFF travels as two
// three-byte surrogate forms (CESU-8), which no XML parser takes. A reader repairs such a body
// before it parses it: a surrogate pair becomes the character's four-byte form, and a half without
// its partner becomes U+FFFD. Without this, one such character would keep its whole usage log
// from ever being delivered.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvex::protocol {

// The repaired text, or nothing when the text holds no surrogate form (the usual case, found
// without copying).
std::optional<std::string> RepairSurrogates(std::string_view text);

}  // namespace korvex::protocol
