// The process's environment variables as UTF-16 text.
#pragma once

#include <string>

namespace korvex::platform {

// False when the variable is not set.
bool GetEnvironmentText(const char16_t* name, std::u16string& value);

}  // namespace korvex::platform
