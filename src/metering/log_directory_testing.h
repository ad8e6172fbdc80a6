// Test-only control of the usage-log directory choice. Never exported.
#pragma once

#include <functional>
#include <string>

namespace korvex::testing {

// Forgets the usage-log directory, so that the next use chooses it again.
void ResetLogDirectory();

enum class LogFolder { CommonAppData, LocalAppData, Temporary };

// Where the choice finds each folder: false stands for a folder the platform cannot give. An
// empty function restores the platform's folders.
using FolderSource = std::function<bool(LogFolder folder, std::u16string& path)>;
void SetLogFolderSource(FolderSource source);

// The short user name the temporary fallback is named after. An empty function restores the
// account's own.
using UserNameSource = std::function<std::u16string()>;
void SetShortUserNameSource(UserNameSource source);

}  // namespace korvex::testing
