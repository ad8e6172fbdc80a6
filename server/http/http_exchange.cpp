/*
 * Looks up a request header with ASCII-only case-insensitive matching, returning a pointer into
 * headers that lasts as long as the request does.
 */
#include "http/http_exchange.h"

#include <algorithm>

namespace plexon {

const std::string* HttpRequest::Header(std::string_view name) const {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() &&
        std::equal(key.begin(), key.end(), name.begin(),
                   [&](char a, char b) { return lower(a) == lower(b); }))
      return &value;
  }
  return nullptr;
}

}  // namespace plexon
