// Key objects of the configuration store: RegKey works on one root, DualReadRegKey reads the
// current user's root first and falls back to the machine's. Settings live below the base key.
#pragma once

#include <cstdint>
#include <string>

#include <tarnell/status.h>
#include "config/store_key.h"

#include "platform/registry.h"

namespace korvex {

inline constexpr const char16_t* kBaseKey = u"Software\\Tarnell\\Licensing\\1.1";
inline constexpr const char16_t* kPolicyKey = u"Software\\Policies\\Tarnell\\Licensing\\1.1";

// Status values of the store's callers.
inline constexpr int32_t kRegStatusNotFound = LC_E_NOT_FOUND;

class RegKey {
 public:
  RegKey();
  RegKey(const char16_t* path, bool write);
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;

  virtual int32_t OpenForRead();                                                         // slot 0
  virtual ~RegKey();                                                                     // slot 1
  virtual int32_t GetDword(uint32_t* value, const char16_t* name);                       // slot 2
  virtual int32_t GetString(char16_t* buffer, uint32_t capacity, const char16_t* name);  // 3
  virtual int32_t GetString(const char16_t* name, std::u16string& value);                // slot 4

  int32_t Append(const char16_t* subkey);
  void AssignFrom(const RegKey& other);
  void Close();
  int32_t OpenForWrite();
  int32_t SetString(const char16_t* name, const char16_t* text);
  int32_t SetDword(const char16_t* name, uint32_t value);
  int32_t DeleteValue(const char16_t* name);
  bool ValueExists(const char16_t* name);
  int32_t GetStringOrHklm(const char16_t* name, std::u16string& value);
  // Deletes the subkey of this key and everything below it; the Windows code of the deletion.
  int32_t DeleteKeyRecursive(const char16_t* subkey);

  const char16_t* Path() const { return path_.c_str(); }
  platform::RegistryRoot Root() const { return root_; }
  // "HKLM" or "HKCU", as messages name the root.
  const char16_t* RootName() const;

  // The root new keys use, decided once per process.
  static bool UseLocalMachine();
  static bool IsVirtualizedVista();

 protected:
  std::u16string path_;
  StoreKey handle_;
  bool write_ = false;
  platform::RegistryRoot root_;
};

class DualReadRegKey : public RegKey {
 public:
  DualReadRegKey() = default;
  explicit DualReadRegKey(const char16_t* path) : RegKey(path, false) {}

  int32_t OpenForRead() override;
  int32_t GetDword(uint32_t* value, const char16_t* name) override;
  int32_t GetString(char16_t* buffer, uint32_t capacity, const char16_t* name) override;
  int32_t GetString(const char16_t* name, std::u16string& value) override;
};

// "Applications\<id>", the key of a product's own values below the base key (and the policy
// key); empty for product id 0, the library-wide values.
std::u16string ProductSubkey(int32_t product);
// The product's key below the base key, "...\Applications\<id>", for every id (0 included).
std::u16string ProductKeyPath(int32_t product);

// The setting lookup: the policy key when its switch "PLEXONServer" is set, then the base key
// (current user, then machine). A non-zero product id first looks in the product's key
// "Applications\<id>" below the same keys (see <tarnell/settings.h>).
int32_t ReadSettingString(const char16_t* name, std::u16string& value, int32_t product);
int32_t ReadSettingDword(const char16_t* name, uint32_t* value, int32_t product);
// Writes to the base key at the chosen root; with only-if-unset an existing value is kept.
// A non-zero product id writes to the product's key.
int32_t WriteSettingString(const char16_t* name, const char16_t* text, bool onlyIfUnset,
                           int32_t product = 0);
int32_t WriteSettingDword(const char16_t* name, uint32_t value, bool onlyIfUnset,
                          int32_t product = 0);
int32_t ReadBaseString(const char16_t* name, std::u16string& value);

}  // namespace korvex
