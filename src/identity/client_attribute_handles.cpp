/*
 * Keeps the registry of client-attribute sets handed to hosts: a mutex-guarded set of live
 * pointers. AdoptClientAttributes adds to it, ReleaseClientAttributes removes from it and deletes,
 * and ClientAttributesLease checks a handle while holding the same lock for its whole lifetime.
 */
#include "identity/client_attribute_handles.h"

#include <unordered_set>

#include "base/no_destructor.h"
#include "base/status_codes.h"
#include "logging/log.h"

namespace korvex {
namespace {

struct Registry {
  std::mutex lock;
  std::unordered_set<const ClientAttributesStruct*> live;
};

Registry& Handles() {
  static NoDestructor<Registry> registry;
  return *registry;
}

}  // namespace

ClientAttributesStruct* AdoptClientAttributes(std::unique_ptr<ClientAttributesStruct> set) {
  Registry& registry = Handles();
  std::lock_guard<std::mutex> guard(registry.lock);
  // The pointer is registered before ownership is released, so it is already known when the host
  // receives it.
  registry.live.insert(set.get());
  return set.release();
}

bool ReleaseClientAttributes(ClientAttributesStruct* handle) {
  Registry& registry = Handles();
  std::lock_guard<std::mutex> guard(registry.lock);
  // erase returns how many entries it removed, so a foreign or already-released pointer gets false
  // and no delete.
  if (registry.live.erase(handle) == 0) return false;
  // The one place a set handed out by AdoptClientAttributes is taken back.
  std::unique_ptr<ClientAttributesStruct> owned(handle);
  return true;
}

ClientAttributesLease::ClientAttributesLease(const ClientAttributesStruct* handle)
    : lock_(Handles().lock), known_(handle == nullptr || Handles().live.contains(handle)) {}

int32_t ClientAttributesLease::Refuse() {
  log::Error(u"clientAttributes is not a set made by LicenseClient_InitClientAttributesStruct.");
  return kBadArgument;
}

}  // namespace korvex
