// Waiting for a file to say something: its folder is watched (inotify), so that the wait ends
// with the write that brings the text, not at the next look of a polling loop.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

namespace plexon::test {

// True once the file at `path` (which may not exist yet) holds `text`; false after `bound`, a
// bound for a broken server only.
bool WaitForText(const std::filesystem::path& path, std::string_view text,
                 std::chrono::seconds bound = std::chrono::seconds(30));

}  // namespace plexon::test
