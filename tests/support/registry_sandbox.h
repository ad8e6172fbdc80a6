// A configuration store of its own for each test. On Linux both roots are databases in a
// temporary directory (through QD_LMREGISTRY_USER and QD_LMREGISTRY_MACHINE); under Windows the
// real registry is used, with the library's keys removed before and after the test. The root
// choice is forgotten on entry and exit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/registry.h"
#include "support/temp_dir.h"

namespace korvex::test {

class RegistrySandbox {
 public:
  RegistrySandbox();
  ~RegistrySandbox();
  RegistrySandbox(const RegistrySandbox&) = delete;
  RegistrySandbox& operator=(const RegistrySandbox&) = delete;

  // Raw values at one root, bypassing the library's key objects.
  void SetString(platform::RegistryRoot root, const std::u16string& path, const char16_t* name,
                 const std::u16string& text);
  void SetDword(platform::RegistryRoot root, const std::u16string& path, const char16_t* name,
                uint32_t value);
  // Deletes a key and everything below it, if it exists.
  static void Remove(platform::RegistryRoot root, const std::u16string& path);
  bool KeyExists(platform::RegistryRoot root, const std::u16string& path);
  static bool ValueExists(platform::RegistryRoot root, const std::u16string& path,
                          const char16_t* name);
  // The text of a value, or nullopt-like empty marker "<missing>".
  std::u16string GetString(platform::RegistryRoot root, const std::u16string& path,
                           const char16_t* name);

  // Whether the machine root can be made unwritable here (not under Wine, which runs programs
  // as an administrator); then makes it so.
  bool MakeMachineUnwritable();

  const std::filesystem::path& directory() const { return dir_.path(); }
  // The database of a root (Linux); its journal and key files sit beside it.
  std::filesystem::path DatabasePath(platform::RegistryRoot root) const;

  // The root the library writes to in this process (decided on first use).
  static platform::RegistryRoot WriteRoot();

 private:
  void Clean();
  TempDir dir_;
};

}  // namespace korvex::test
