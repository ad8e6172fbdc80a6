// The access token a host presents to read the proxy settings, computed as any host application
// computes it (see <tarnell/settings.h>).
#pragma once

#include <optional>
#include <string>

namespace licctl {

// The token of this computer under the installer's token key; nothing without a host name.
std::optional<std::u16string> ProxyAccessToken(const std::u16string& key);

}  // namespace licctl
