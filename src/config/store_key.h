// A key of the configuration store as every layer above the platform uses it: the platform's key,
// with what went wrong in each operation logged once the store's lock is released (so that a
// logger that itself reads the store cannot deadlock).
#pragma once

#include <cstdint>

#include "platform/registry.h"

namespace korvex {

class StoreKey {
 public:
  int32_t Open(platform::RegistryRoot root, const char16_t* path, bool write);
  bool IsOpen() const { return key_.IsOpen(); }
  void Close() { key_.Close(); }

  int32_t QueryValue(const char16_t* name, uint32_t* type, void* data, uint32_t* size);
  int32_t SetValue(const char16_t* name, uint32_t type, const void* data, uint32_t size);
  int32_t DeleteValue(const char16_t* name);
  int32_t QuerySubkeyCount(uint32_t* count);
  int32_t EnumSubkey(uint32_t index, char16_t* name, uint32_t* length);
  int32_t EnumValue(uint32_t index, char16_t* name, uint32_t* length, uint32_t* type);
  int32_t DeleteSubkey(const char16_t* name);

 private:
  platform::RegistryKey key_;
};

// Tells whether a store operation of this thread failed while it lived (a lock held past the busy
// timeout, a damaged or failing store; not a missing key or value, nor a store that cannot be
// reached), so that a reader can report such a failure as a failure, never as "not found",
// whatever the layers between made of the code.
class StoreFailureWatch {
 public:
  StoreFailureWatch();
  bool Failed() const;

 private:
  uint64_t start_;
};

// platform::CreateDirectoryEntryUnlessNamed, with what went wrong in the store logged as a key's
// operations log it.
platform::DirectoryEntryResult RegisterDirectoryEntry(platform::RegistryRoot root,
                                                      const platform::DirectoryEntry& entry);

}  // namespace korvex
