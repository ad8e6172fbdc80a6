// Creating a directory together with the directories above it that are missing.
#pragma once

#include <cstdint>
#include <string_view>

namespace korvex {

// Creates the directory and every missing directory above it (a directory that another process
// creates at the same moment counts as made). A name that exists is left as it is, whatever it
// names: opening a file below it tells what is wrong. False with the system's error code of the
// step that failed.
bool MakeDirectories(std::u16string_view path, uint32_t* error);

}  // namespace korvex
