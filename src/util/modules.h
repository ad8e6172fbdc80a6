// The host executable's and the library's own module, their directories, and files beside them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/folders.h"

namespace korvex {

// The directory of a module of this process (null: the host executable), without a trailing
// separator and cut to the capacity, in the buffer; null when it cannot be had.
const char16_t* GetModuleDirectory(char16_t* buffer, std::size_t capacity,
                                   platform::ModuleHandle module);

// The library's own module, or null when it is not loaded under any of its names.
platform::ModuleHandle GetLibraryModule();

// Looks for the file in the host executable's directory, then in the library's. 0 with the full
// path in the buffer; 0x8000 when neither holds it (or its path does not fit the capacity).
int32_t FindBesideProcessOrLibrary(char16_t* buffer, std::size_t capacity,
                                   const char16_t* fileName);

}  // namespace korvex
