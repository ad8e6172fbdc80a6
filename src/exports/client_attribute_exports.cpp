// The exported client-attribute functions: the hosts' opaque handle over ClientAttributesStruct.
#include <tarnell/client_attributes.h>

#include <memory>

#include "base/status_codes.h"
#include "base/text.h"
#include "base/wide.h"
#include "identity/client_attribute_handles.h"
#include "identity/client_attributes.h"
#include "logging/log.h"
#include "util/export_guard.h"

using korvex::FromPublic;
using korvex::Guarded;
using korvex::kBadArgument;
using korvex::kFailure;
using korvex::kOk;

namespace {

// Logs the shared NULL-handle error and returns kBadArgument, so every entry point reports a
// missing handle the same way.
int32_t NullHandle() {
  korvex::log::Error(u"clientAttributes cannot be NULL.");
  return kBadArgument;
}

// A negative capacity is as unusable as 0; the checks behind this refuse both.
std::size_t Capacity(int32_t capacity) {
  // Example: -5 and 0 both become 0, while 32 stays 32.
  return capacity > 0 ? static_cast<std::size_t>(capacity) : 0;
}

// Both version getters write the same Trace line.
int32_t CopyVersion(const ClientAttributesStruct* attributes,
                    const std::u16string ClientAttributesStruct::*field, LC_WCHAR* buffer,
                    int32_t capacity) {
  korvex::log::Trace(u"GetOSVersion");
  if (!attributes) return NullHandle();
  // Room for at least the terminator is all that is required. The version is then cut to fit, so a
  // short buffer gets a truncated string rather than an error.
  if (!buffer || capacity < 1) {
    korvex::log::Debug(u"Return buffer undersize");
    return kBadArgument;
  }
  // The member pointer selects osVersion or platformVersion, so one routine serves both getters.
  korvex::CopyCut(FromPublic(buffer), Capacity(capacity), attributes->*field);
  return kOk;
}

// Stores a number through a member pointer. The locale, architecture and platform-type setters
// share it, and the value is stored as given with no range check.
int32_t SetNumber(ClientAttributesStruct* attributes, int32_t ClientAttributesStruct::*field,
                  int32_t value) {
  if (!attributes) return NullHandle();
  attributes->*field = value;
  return kOk;
}

}  // namespace

LC_API int32_t LC_CALL
LicenseClient_InitClientAttributesStruct(ClientAttributesStruct** attributes) {
  return Guarded(u"LicenseClient_InitClientAttributesStruct", kFailure, [&] {
    // A null out-pointer is refused with kBadArgument before anything is allocated.
    if (!attributes) return NullHandle();
    *attributes = korvex::AdoptClientAttributes(
        std::make_unique<ClientAttributesStruct>(korvex::MakeClientAttributes()));
    // The new struct starts from MakeClientAttributes and is handed to AdoptClientAttributes. The
    // handle that call returns is what the host receives.
    return kOk;
  });
}

LC_API void LC_CALL LicenseClient_FreeClientAttributesStruct(ClientAttributesStruct** attributes) {
  Guarded(u"LicenseClient_FreeClientAttributesStruct", [&] {
    // A null pointer or an already-null handle does nothing. Because a successful free nulls the
    // host's pointer, a second free through the same pointer is a no-op.
    if (!attributes || !*attributes) return;
    // When the handle is not released, the host's pointer is left unchanged and the refusal is
    // reported through ClientAttributesLease::Refuse.
    if (!korvex::ReleaseClientAttributes(*attributes)) {
      korvex::ClientAttributesLease::Refuse();
      return;
    }
    *attributes = nullptr;
  });
}

LC_API int32_t LC_CALL LicenseClient_AddClientAttribute(ClientAttributesStruct* attributes,
                                                        CLIENTATTRKEY key, const LC_WCHAR* value,
                                                        const LC_WCHAR* metadata) {
  return Guarded(u"LicenseClient_AddClientAttribute", kFailure, [&] {
    // Every accessor first takes a lease on the handle. When the lease is refused, its Refuse
    // result is returned and the struct is not touched.
    const korvex::ClientAttributesLease lease(attributes);
    if (!lease) return lease.Refuse();
    // The enum is mapped to its key text. A null result means the value names no known key, and
    // nothing is added.
    const char16_t* keyText = korvex::WellKnownAttributeKey(key);
    if (!keyText) {
      korvex::log::Error(
          u"AddClientAttribute: key is outside of the valid range. please consult the "
          u"documentation for enum CLIENTATTRKEY");
      return kBadArgument;
    }
    return korvex::AddClientAttribute(attributes, keyText, FromPublic(value), FromPublic(metadata));
  });
}

LC_API int32_t LC_CALL LicenseClient_AddClientAttribute2(ClientAttributesStruct* attributes,
                                                         const LC_WCHAR* key, const LC_WCHAR* value,
                                                         const LC_WCHAR* metadata) {
  return Guarded(u"LicenseClient_AddClientAttribute2", kFailure, [&] {
    const korvex::ClientAttributesLease lease(attributes);
    if (!lease) return lease.Refuse();
    // The key text is passed on as given; unlike the enum form, no key check happens at this
    // level.
    return korvex::AddClientAttribute(attributes, FromPublic(key), FromPublic(value),
                                      FromPublic(metadata));
  });
}

LC_API int32_t LC_CALL LicenseClient_GetClientAttribute(const ClientAttributesStruct* attributes,
                                                        CLIENTATTRKEY key, LC_WCHAR* value,
                                                        int32_t valueCapacity, LC_WCHAR* metadata,
                                                        int32_t metadataCapacity) {
  return Guarded(u"LicenseClient_GetClientAttribute", kFailure, [&] {
    const korvex::ClientAttributesLease lease(attributes);
    if (!lease) return lease.Refuse();
    const char16_t* keyText = korvex::WellKnownAttributeKey(key);
    if (!keyText) {
      korvex::log::Error(
          u"GetClientAttribute: key is outside of the valid range. please consult the "
          u"documentation for enum CLIENTATTRKEY");
      return kBadArgument;
    }
    // Negative capacities reach the lookup as 0, through Capacity.
    return korvex::GetClientAttribute(attributes, keyText, FromPublic(value),
                                      Capacity(valueCapacity), FromPublic(metadata),
                                      Capacity(metadataCapacity));
  });
}

LC_API int32_t LC_CALL LicenseClient_GetClientAttribute2(const ClientAttributesStruct* attributes,
                                                         const LC_WCHAR* key, LC_WCHAR* value,
                                                         int32_t valueCapacity, LC_WCHAR* metadata,
                                                         int32_t metadataCapacity) {
  return Guarded(u"LicenseClient_GetClientAttribute2", kFailure, [&] {
    const korvex::ClientAttributesLease lease(attributes);
    if (!lease) return lease.Refuse();
    return korvex::GetClientAttribute(attributes, FromPublic(key), FromPublic(value),
                                      Capacity(valueCapacity), FromPublic(metadata),
                                      Capacity(metadataCapacity));
  });
}

LC_API int32_t LC_CALL LicenseClient_GetClientAttributeKeys(
    const ClientAttributesStruct* attributes, LC_WCHAR* keyList, int32_t capacity) {
  return Guarded(u"LicenseClient_GetClientAttributeKeys", kFailure, [&] {
    const korvex::ClientAttributesLease lease(attributes);
    if (!lease) return lease.Refuse();
    // The key list is written into keyList, with a negative capacity passed on as 0.
    return korvex::GetClientAttributeKeys(attributes, FromPublic(keyList), Capacity(capacity));
  });
}

LC_API int32_t LC_CALL LicenseClient_SetLocale(ClientAttributesStruct* attributes, int32_t locale) {
  return Guarded(u"LicenseClient_SetLocale", kFailure, [&] {
    const korvex::ClientAttributesLease lease(attributes);
    if (!lease) return lease.Refuse();
    // The locale is stored as given through the shared member-pointer setter.
    return SetNumber(attributes, &ClientAttributesStruct::locale, locale);
  });
}

LC_API int32_t LC_CALL LicenseClient_GetProductLocale(const ClientAttributesStruct* attributes,
                                                      int32_t* locale) {
  return Guarded(u"LicenseClient_GetProductLocale", kFailure, [&] {
    const korvex::ClientAttributesLease lease(attributes);
    if (!lease) return lease.Refuse();
    // A null handle that gets past the lease still receives the NULL-handle error here. The output
    // pointer is only examined after this, so a call with both null reports the handle.
    if (!attributes) return NullHandle();
    if (!locale) {
      korvex::log::Error(u"GetProductLocale: locale cannot be NULL.");
      return kBadArgument;
    }
    *locale = attributes->locale;
    return kOk;
  });
}

LC_API int32_t LC_CALL LicenseClient_SetArchitecture(ClientAttributesStruct* attributes,
                                                     int32_t architecture) {
  return Guarded(u"LicenseClient_SetArchitecture", kFailure, [&] {
    const korvex::ClientAttributesLease lease(attributes);
    if (!lease) return lease.Refuse();
    // Same shared setter as the locale, aimed at the architecture field.
    return SetNumber(attributes, &ClientAttributesStruct::architecture, architecture);
  });
}

LC_API int32_t LC_CALL LicenseClient_GetProductArchitecture(
    const ClientAttributesStruct* attributes, int32_t* architecture) {
  return Guarded(u"LicenseClient_GetProductArchitecture", kFailure, [&] {
    const korvex::ClientAttributesLease lease(attributes);
    if (!lease) return lease.Refuse();
    // Same order as the locale getter: the handle is checked before the output pointer.
    if (!attributes) return NullHandle();
    if (!architecture) {
      korvex::log::Error(u"GetProductArchitecture: architecture cannot be NULL.");
      return kBadArgument;
    }
    *architecture = attributes->architecture;
    return kOk;
  });
}

LC_API int32_t LC_CALL LicenseClient_SetPlatformType(ClientAttributesStruct* attributes,
                                                     int32_t platformType) {
  return Guarded(u"LicenseClient_SetPlatformType", kFailure, [&] {
    const korvex::ClientAttributesLease lease(attributes);
    if (!lease) return lease.Refuse();
    // Same shared setter, aimed at the platform-type field.
    return SetNumber(attributes, &ClientAttributesStruct::platformType, platformType);
  });
}

LC_API int32_t LC_CALL LicenseClient_GetProductPlatformType(
    const ClientAttributesStruct* attributes, int32_t* platformType) {
  return Guarded(u"LicenseClient_GetProductPlatformType", kFailure, [&] {
    const korvex::ClientAttributesLease lease(attributes);
    if (!lease) return lease.Refuse();
    if (!attributes) return NullHandle();
    if (!platformType) {
      korvex::log::Error(u"GetProductPlatformType: platformType cannot be NULL.");
      return kBadArgument;
    }
    *platformType = attributes->platformType;
    return kOk;
  });
}

LC_API int32_t LC_CALL LicenseClient_SetOSVersion(ClientAttributesStruct* attributes,
                                                  const LC_WCHAR* version) {
  return Guarded(u"LicenseClient_SetOSVersion", kFailure, [&] {
    const korvex::ClientAttributesLease lease(attributes);
    if (!lease) return lease.Refuse();
    // SetOSVersion takes the struct by reference, so the null handle is refused before it is
    // dereferenced.
    if (!attributes) return NullHandle();
    return korvex::SetOSVersion(*attributes, FromPublic(version));
  });
}

LC_API int32_t LC_CALL LicenseClient_SetPlatformVersion(ClientAttributesStruct* attributes,
                                                        const LC_WCHAR* version) {
  return Guarded(u"LicenseClient_SetPlatformVersion", kFailure, [&] {
    const korvex::ClientAttributesLease lease(attributes);
    if (!lease) return lease.Refuse();
    if (!attributes) return NullHandle();
    // Same order as SetOSVersion: the null check comes before the dereference.
    return korvex::SetPlatformVersion(*attributes, FromPublic(version));
  });
}

LC_API int32_t LC_CALL LicenseClient_GetProductOSVersion(const ClientAttributesStruct* attributes,
                                                         LC_WCHAR* buffer, int32_t capacity) {
  return Guarded(u"LicenseClient_GetProductOSVersion", kFailure, [&] {
    const korvex::ClientAttributesLease lease(attributes);
    if (!lease) return lease.Refuse();
    // The lease is checked first, then CopyVersion copies osVersion, logging its Trace line and
    // doing its own null and buffer checks.
    return CopyVersion(attributes, &ClientAttributesStruct::osVersion, buffer, capacity);
  });
}

LC_API int32_t LC_CALL LicenseClient_GetProductPlatformVersion(
    const ClientAttributesStruct* attributes, LC_WCHAR* buffer, int32_t capacity) {
  return Guarded(u"LicenseClient_GetProductPlatformVersion", kFailure, [&] {
    const korvex::ClientAttributesLease lease(attributes);
    if (!lease) return lease.Refuse();
    // Same path as the OS version getter, with the platformVersion field.
    return CopyVersion(attributes, &ClientAttributesStruct::platformVersion, buffer, capacity);
  });
}

LC_API int32_t LC_CALL LicenseClient_GetClientAttributesString(
    const ClientAttributesStruct* attributes, LC_WCHAR* buffer, int32_t capacity) {
  return Guarded(u"LicenseClient_GetClientAttributesString", kFailure, [&] {
    const korvex::ClientAttributesLease lease(attributes);
    if (!lease) return lease.Refuse();
    // This getter demands at least 256 characters, unlike the version getters' minimum of 1. For
    // example, a capacity of 255 is refused with kBadArgument even when the string would be short.
    if (!buffer || capacity < 256) {
      korvex::log::Debug(u"Return buffer undersize");
      return korvex::kBadArgument;
    }
    const auto size = static_cast<std::size_t>(capacity);
    // When the lease lets a null handle through, the default attributes string is generated
    // instead of failing.
    return attributes
               ? korvex::GenerateClientAttributesString(FromPublic(buffer), size, *attributes)
               : korvex::GenerateDefaultClientAttributesString(FromPublic(buffer), size);
  });
}
