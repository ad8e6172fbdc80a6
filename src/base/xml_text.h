// The text of an XML element in the form MSXML's `xml` property gives on Windows: no added white
// space, a namespace declaration where a namespace is first needed within the written element,
// empty elements as <tag/>, non-ASCII characters as they are. Both DOM backends take a neutral
// copy of the subtree and write it here, so their texts are the same character for character.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvex {

struct XmlTextNode {
  enum class Kind { Element, Text, CData, Comment, Instruction, EntityReference };
  struct Attribute {
    std::u16string name;  // qualified
    std::u16string prefix;
    std::u16string uri;
    std::u16string value;
  };

  Kind kind = Kind::Element;
  std::u16string name;  // element: qualified name; instruction: target; entity reference: name
  std::u16string prefix;
  std::u16string uri;
  std::u16string text;  // text, CDATA, comment, instruction data
  std::vector<Attribute> attributes;
  std::vector<XmlTextNode> children;
};

// Appends the node's text. Declarations come from the nodes' namespaces and prefixes alone.
void WriteXmlText(const XmlTextNode& node, std::u16string& out);

// Appends text as WriteXmlText writes it in a text node, or with `attribute` in an attribute
// value (without the quotes).
void AppendXmlEscaped(std::u16string_view text, bool attribute, std::u16string& out);
// The same, encoded as request bodies are (AppendUnitsAsUtf8).
void AppendXmlEscaped(std::u16string_view text, bool attribute, std::string& out);

}  // namespace korvex
