// A small, strict XML reader for the test servers: elements with namespaces resolved, attributes
// and character data with entities decoded. It refuses what a service refuses from a client: a
// DTD (and so any entity but the five predefined and character references), mismatched tags,
// unbound prefixes, and nesting deeper than a request ever needs.
//
// The library's own DOM wrapper is not used here on purpose: it logs into the library's logger
// (which tests inspect), needs COM on the calling thread under Windows, and cannot walk sibling
// elements; the usage requests have a small fixed shape that this reader covers on both
// platforms alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvex::test {

// Attributes in document order, entities decoded, UTF-8. Namespace declarations are not listed.
struct XmlAttributes {
  std::vector<std::pair<std::string, std::string>> items;
  std::optional<std::string> Get(std::string_view name) const;
};

struct XmlElement {
  std::string ns;    // the namespace URI, empty for none
  std::string name;  // the local name
  XmlAttributes attributes;
  std::string text;  // the element's own character data, decoded and joined
  std::vector<XmlElement> children;
};

// Reads a whole document (UTF-8); null with the reason in `problem` when it is not well formed
// or uses what this reader refuses.
std::optional<XmlElement> ReadSmallXml(std::string_view text, std::string& problem);

}  // namespace korvex::test
