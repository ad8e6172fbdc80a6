/*
 * Wraps each platform key operation so that the platform's report of what went wrong is taken
 * right after the operation, logged by its kind, and counted per thread. StoreFailureWatch copies
 * that thread-local count when it is built, and Failed compares the count against the copy, so a
 * reader learns whether any store operation on its own thread failed in between. Problems of kind
 * Denied are logged but never counted.
 */
#include "config/store_key.h"

#include "logging/log.h"

namespace korvex {

namespace {

using Problem = platform::StoreProblem;

// How many store operations of this thread have failed; StoreFailureWatch compares.
thread_local uint64_t t_failures = 0;

// Logs what the platform reported about the operation that returned `status`.
int32_t Logged(int32_t status) {
  // Taken on every call, whatever the returned status.
  const Problem problem = platform::TakeStoreProblem();
  // A failure counts either from the status (lock violation, bad database) or from the reported
  // kind (Locked, Damaged, Failed); None and Denied never count.
  if (status == platform::kRegLockViolation || status == platform::kRegBadDatabase ||
      problem.kind == Problem::Kind::Locked || problem.kind == Problem::Kind::Damaged ||
      problem.kind == Problem::Kind::Failed) {
    ++t_failures;
  }
  switch (problem.kind) {
    case Problem::Kind::None:
      break;
    case Problem::Kind::Damaged:
      log::Error(u"registry store '%S' is damaged: %S", problem.path, problem.detail);
      break;
    case Problem::Kind::Locked:
      log::Warning(u"registry store '%S' is still locked after %d ms: %S", problem.path,
                   problem.timeoutMs, problem.detail);
      break;
    case Problem::Kind::Denied:
      log::Debug(u"registry store '%S' is not accessible: %S", problem.path, problem.detail);
      break;
    case Problem::Kind::Failed:
      log::Error(u"registry store '%S' failed: %S", problem.path, problem.detail);
      break;
  }
  return status;
}

}  // namespace

// Because t_failures is thread_local, a watch sees only failures on the thread that built it.
StoreFailureWatch::StoreFailureWatch() : start_(t_failures) {}

bool StoreFailureWatch::Failed() const {
  return t_failures != start_;
}

int32_t StoreKey::Open(platform::RegistryRoot root, const char16_t* path, bool write) {
  return Logged(key_.Open(root, path, write));
}

int32_t StoreKey::QueryValue(const char16_t* name, uint32_t* type, void* data, uint32_t* size) {
  return Logged(key_.QueryValue(name, type, data, size));
}

int32_t StoreKey::SetValue(const char16_t* name, uint32_t type, const void* data, uint32_t size) {
  return Logged(key_.SetValue(name, type, data, size));
}

int32_t StoreKey::DeleteValue(const char16_t* name) {
  return Logged(key_.DeleteValue(name));
}

int32_t StoreKey::QuerySubkeyCount(uint32_t* count) {
  return Logged(key_.QuerySubkeyCount(count));
}

int32_t StoreKey::EnumSubkey(uint32_t index, char16_t* name, uint32_t* length) {
  return Logged(key_.EnumSubkey(index, name, length));
}

int32_t StoreKey::EnumValue(uint32_t index, char16_t* name, uint32_t* length, uint32_t* type) {
  return Logged(key_.EnumValue(index, name, length, type));
}

int32_t StoreKey::DeleteSubkey(const char16_t* name) {
  return Logged(key_.DeleteSubkey(name));
}

platform::DirectoryEntryResult RegisterDirectoryEntry(platform::RegistryRoot root,
                                                      const platform::DirectoryEntry& entry) {
  platform::DirectoryEntryResult result = platform::CreateDirectoryEntryUnlessNamed(root, entry);
  // The status goes through Logged so that a failed entry creation counts toward any live watch,
  // just as key operations do. Logged's return value is not needed because result already holds
  // the status.
  Logged(result.status);
  return result;
}

}  // namespace korvex
