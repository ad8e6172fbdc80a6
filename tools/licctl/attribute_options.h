// The client-attribute options that `attributes` and `start` share.
#pragma once

#include <tarnell/client_attributes.h>

#include "common.h"

namespace licctl {

// --add, --locale, --platform, --platform-version, --os-version: each takes a value.
bool IsAttributeOption(const std::u16string& option);

// Creates a set in *attributes and applies the option/value pairs of `options` in order.
// Returns 0; 1 when the set cannot be created or a value is refused (the reason is printed);
// 2 for an option that is not an attribute option or lacks its value (the usage is printed).
// On failure *attributes is null.
int BuildAttributes(const Args& options, ClientAttributesStruct** attributes);

}  // namespace licctl
