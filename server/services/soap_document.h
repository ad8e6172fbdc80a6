// A SOAP request as the services read it: parsed with libxml2 without DTDs, entities or network
// access, then walked element by element. A document that declares a DTD is refused outright, so
// no entity of a request is ever expanded.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/usage_protocol.h"
#include "protocol/wire_element.h"

struct _xmlNode;
struct _xmlDoc;

namespace plexon {

using korvex::protocol::kEnvelopeNamespace;
using korvex::protocol::kServiceNamespace;

// One element of a parsed document; valid while its document lives.
class XmlElement {
 public:
  explicit XmlElement(const _xmlNode* node) : node_(node) {}

  std::string_view Name() const;
  // The namespace URI, empty when the element has none.
  std::string_view Namespace() const;
  bool Is(std::string_view ns, std::string_view name) const {
    return Namespace() == ns && Name() == name;
  }
  // The child elements, in document order.
  std::vector<XmlElement> Children() const;
  // The text of the element's own text and CDATA children, not of its child elements.
  std::string OwnText() const;
  // An attribute without a namespace prefix.
  std::optional<std::string> Attribute(std::string_view name) const;
  // The element and everything under it in the neutral form the protocol's reader takes.
  korvex::protocol::WireElement ToWire() const;

 private:
  const _xmlNode* node_;
};

class SoapDocument {
 public:
  // Nothing, with the reason in `problem`, when the text is not a well-formed document without
  // a DTD.
  static std::optional<SoapDocument> Parse(std::string_view text, std::string& problem);

  // The method element: the only element of the envelope's soap:Body. Nothing, with the reason
  // in `problem`, for any other shape.
  std::optional<XmlElement> Method(std::string& problem) const;

 private:
  struct FreeDoc {
    void operator()(_xmlDoc* doc) const;
  };
  explicit SoapDocument(_xmlDoc* doc) : doc_(doc) {}
  std::unique_ptr<_xmlDoc, FreeDoc> doc_;
};

}  // namespace plexon
