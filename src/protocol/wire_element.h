// An element of a parsed request, as the reader of usage requests takes it: whoever parses the
// text (libxml2 in the server, a small reader in the test services) hands over this neutral form,
// so that one reader checks every request.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvex::protocol {

struct WireElement {
  std::string ns;    // the namespace URI, empty for none
  std::string name;  // the local name
  // Attributes without a namespace prefix, in document order, entities decoded, UTF-8.
  std::vector<std::pair<std::string, std::string>> attributes;
  std::string text;  // the element's own character data, not its children's
  std::vector<WireElement> children;

  bool Is(std::string_view space, std::string_view local) const {
    return ns == space && name == local;
  }
  // The attribute's value, or null.
  const std::string* Attribute(std::string_view attribute) const {
    for (const auto& [key, value] : attributes) {
      if (key == attribute) return &value;
    }
    return nullptr;
  }
};

}  // namespace korvex::protocol
