// The client-attribute sets the library has handed to hosts. A host holds a set through an opaque
// pointer; the library uses a pointer only while it names a set it made and has not yet taken
// back, so a freed, foreign or garbage handle is refused instead of dereferenced.
#pragma once

#include <memory>
#include <mutex>

#include "identity/client_attributes.h"

namespace korvex {

// Registers a new set and hands it out; it lives until ReleaseClientAttributes takes it back.
ClientAttributesStruct* AdoptClientAttributes(std::unique_ptr<ClientAttributesStruct> set);
// Takes a handed-out set back and destroys it. False (nothing done) for a pointer that names no
// live set of the library.
bool ReleaseClientAttributes(ClientAttributesStruct* handle);

// Holds the registry's lock while a host's handle is used, so that no other thread frees the
// set meanwhile. A null handle is let through for the caller's own null rule.
class ClientAttributesLease {
 public:
  explicit ClientAttributesLease(const ClientAttributesStruct* handle);
  ClientAttributesLease(const ClientAttributesLease&) = delete;
  ClientAttributesLease& operator=(const ClientAttributesLease&) = delete;

  // False for a non-null handle that names no live set of the library.
  explicit operator bool() const { return known_; }
  // Logs the refusal at Error; returns -126.
  static int32_t Refuse();

 private:
  std::unique_lock<std::mutex> lock_;
  bool known_;
};

}  // namespace korvex
