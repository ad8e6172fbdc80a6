/*
 * Points the library's two configuration roots at databases under a temporary directory through
 * two environment variables. It then resets the library's store, deletes its keys (Windows only)
 * and resets its root choice; the destructor does the same cleanup before dropping the variables.
 * The other methods read and write raw values at one root through platform::RegistryKey. A key
 * that cannot be opened makes a write do nothing and a read report absence.
 */
#include "support/registry_sandbox.h"

#include <cstdlib>

#include "base/text.h"
#include "config/reg_key.h"
#include "config/registry_testing.h"
#include "support/scoped_environment.h"

namespace korvex::test {

namespace {

// Deletes a key and everything below it, if it exists.
void DeleteTree(platform::RegistryRoot root, const std::u16string& path) {
  platform::RegistryKey key;
  if (key.Open(root, path.c_str(), false) != platform::kRegOk) return;
  // Deletes children depth first, always taking subkey 0: once it is gone, the next child becomes
  // subkey 0, and the loop ends when enumeration fails because none remain. The key is closed
  // while a child is deleted and reopened to read the fresh list.
  for (;;) {
    char16_t name[512];
    uint32_t length = 512;
    if (key.EnumSubkey(0, name, &length) != platform::kRegOk) break;
    key.Close();
    DeleteTree(root, path + u"\\" + name);
    if (key.Open(root, path.c_str(), false) != platform::kRegOk) return;
  }
  key.Close();
  // The key itself is removed from its parent, found by splitting at the last backslash: A\B\C
  // gives parent A\B and subkey C.
  const std::size_t cut = path.rfind(u'\\');
  platform::RegistryKey parent;
  if (parent.Open(root, path.substr(0, cut).c_str(), true) == platform::kRegOk) {
    parent.DeleteSubkey(path.substr(cut + 1).c_str());
  }
}

#if defined(_WIN32)
// Removes "Software\Tarnell" and "Software\Policies\Tarnell" at both roots.
void RemoveLibraryKeys() {
  for (const platform::RegistryRoot root :
       {platform::RegistryRoot::CurrentUser, platform::RegistryRoot::LocalMachine}) {
    DeleteTree(root, u"Software\\Tarnell");
    DeleteTree(root, u"Software\\Policies\\Tarnell");
  }
}
#endif

}  // namespace

RegistrySandbox::RegistrySandbox() {
  SetEnvironment("QD_LMREGISTRY_USER", DatabasePath(platform::RegistryRoot::CurrentUser).string());
  SetEnvironment("QD_LMREGISTRY_MACHINE",
                 DatabasePath(platform::RegistryRoot::LocalMachine).string());
  // The variables are set before Clean, so its store reset happens with the sandbox paths already
  // in place.
  Clean();
}

RegistrySandbox::~RegistrySandbox() {
  // Cleans while the variables still name the sandbox databases, then resets the store again once
  // they are gone.
  Clean();
  SetEnvironment("QD_LMREGISTRY_USER", std::nullopt);
  SetEnvironment("QD_LMREGISTRY_MACHINE", std::nullopt);
  testing::ResetRegistryStore();
}

void RegistrySandbox::Clean() {
  testing::ResetRegistryStore();
#if defined(_WIN32)
  RemoveLibraryKeys();
#endif
  testing::ResetRootChoice();
}

void RegistrySandbox::SetString(platform::RegistryRoot root, const std::u16string& path,
                                const char16_t* name, const std::u16string& text) {
  platform::RegistryKey key;
  if (key.Open(root, path.c_str(), true) != platform::kRegOk) return;
  // The size is in bytes and counts the terminating zero: "abc" gives 2 * 4 = 8.
  key.SetValue(name, platform::kRegSz, text.c_str(), static_cast<uint32_t>(2 * (text.size() + 1)));
}

void RegistrySandbox::SetDword(platform::RegistryRoot root, const std::u16string& path,
                               const char16_t* name, uint32_t value) {
  platform::RegistryKey key;
  if (key.Open(root, path.c_str(), true) != platform::kRegOk) return;
  key.SetValue(name, platform::kRegDword, &value, sizeof value);
}

void RegistrySandbox::Remove(platform::RegistryRoot root, const std::u16string& path) {
  DeleteTree(root, path);
}

bool RegistrySandbox::KeyExists(platform::RegistryRoot root, const std::u16string& path) {
  platform::RegistryKey key;
  return key.Open(root, path.c_str(), false) == platform::kRegOk;
}

bool RegistrySandbox::ValueExists(platform::RegistryRoot root, const std::u16string& path,
                                  const char16_t* name) {
  platform::RegistryKey key;
  if (key.Open(root, path.c_str(), false) != platform::kRegOk) return false;
  uint32_t type = 0;
  uint32_t size = 0;
  return key.QueryValue(name, &type, nullptr, &size) == platform::kRegOk;
}

std::filesystem::path RegistrySandbox::DatabasePath(platform::RegistryRoot root) const {
  // Any root other than LocalMachine maps to the user database.
  return dir_.path() / (root == platform::RegistryRoot::LocalMachine ? "machine" : "user") /
         "registry.sqlite";
}

platform::RegistryRoot RegistrySandbox::WriteRoot() {
  return RegKey::UseLocalMachine() ? platform::RegistryRoot::LocalMachine
                                   : platform::RegistryRoot::CurrentUser;
}

std::u16string RegistrySandbox::GetString(platform::RegistryRoot root, const std::u16string& path,
                                          const char16_t* name) {
  platform::RegistryKey key;
  if (key.Open(root, path.c_str(), false) != platform::kRegOk) return u"<missing>";
  uint32_t type = 0;
  uint32_t size = 0;
  if (key.QueryValue(name, &type, nullptr, &size) != platform::kRegOk) return u"<missing>";
  // The first query only learns the size in bytes. A value "abc" stored as 8 bytes gets a buffer
  // of 5 units, one to spare for a value stored without its terminator, and c_str() cuts the
  // result at the first zero.
  std::u16string text(size / 2 + 1, u'\0');
  key.QueryValue(name, &type, text.data(), &size);
  return text.c_str();
}

bool RegistrySandbox::MakeMachineUnwritable() {
#if defined(_WIN32)
  return false;
#else
  // A regular file where the machine database's directory would be means that directory cannot be
  // created, so writes to that root fail. The store is reset after the path changes.
  WriteFile(dir_.path() / "plain", "a file where the machine store's directory must be");
  SetEnvironment("QD_LMREGISTRY_MACHINE", (dir_.path() / "plain" / "registry.sqlite").string());
  testing::ResetRegistryStore();
  return true;
#endif
}

}  // namespace korvex::test
