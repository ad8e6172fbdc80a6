/*
 * Reads SOAP requests with libxml2. Parse first repairs surrogate encodings, then parses the text
 * from memory with a hook that stops at any DOCTYPE, and returns a SoapDocument that owns the
 * parsed tree. Method checks the Envelope and Body shape and returns the single call as an
 * XmlElement. An XmlElement does not own its node: its accessors read the node directly, so it is
 * valid only while the document lives. ToWire copies an element and its subtree into the
 * protocol's WireElement, so the protocol's reader can work without libxml2.
 */
#include "services/soap_document.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <limits>

#include "protocol/unit_encoding.h"

namespace plexon {

namespace {

std::string_view View(const xmlChar* text) {
  // libxml2 uses a null pointer for absent text, such as an unset namespace href or node content;
  // both become an empty view.
  return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

// Stops the parse at a DOCTYPE: entities are declared there, and a request has no use for one.
void RefuseInternalSubset(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  // With the parser's default SAX setup, the context argument is the parser context itself, so the
  // flag can be set on it directly.
  auto* parser = static_cast<xmlParserCtxtPtr>(context);
  // Any non-null value works as the flag; Parse clears it before parsing and tests it afterwards.
  parser->_private = parser;  // marks the refusal for Parse
  xmlStopParser(parser);
}

}  // namespace

std::string_view XmlElement::Name() const {
  return View(node_->name);
}

std::string_view XmlElement::Namespace() const {
  return node_->ns ? View(node_->ns->href) : std::string_view();
}

std::vector<XmlElement> XmlElement::Children() const {
  std::vector<XmlElement> children;
  // Only element nodes are kept; text, comment and processing-instruction siblings are skipped.
  for (const xmlNode* child = node_->children; child; child = child->next) {
    if (child->type == XML_ELEMENT_NODE) children.emplace_back(child);
  }
  return children;
}

std::string XmlElement::OwnText() const {
  std::string text;
  for (const xmlNode* child = node_->children; child; child = child->next) {
    // Because XML_PARSE_NOCDATA is set, CDATA normally arrives as text nodes already; both types
    // are accepted either way. For <a>x<b>y</b>z</a>, the result is "xz".
    if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE)
      text += View(child->content);
  }
  return text;
}

std::optional<std::string> XmlElement::Attribute(std::string_view name) const {
  for (const xmlAttr* attr = node_->properties; attr; attr = attr->next) {
    // Attributes with a namespace prefix never match, even when their local name is the same. The
    // first unprefixed match wins, and an attribute with no text children yields an empty string
    // rather than nothing.
    if (attr->ns || View(attr->name) != name) continue;
    std::string value;
    for (const xmlNode* part = attr->children; part; part = part->next)
      value += View(part->content);
    return value;
  }
  return std::nullopt;
}

korvex::protocol::WireElement XmlElement::ToWire() const {
  korvex::protocol::WireElement wire{
      std::string(Namespace()), std::string(Name()), {}, OwnText(), {}};
  for (const xmlAttr* attr = node_->properties; attr; attr = attr->next) {
    // Namespaced attributes are dropped here as well, so the wire form holds exactly what
    // Attribute can find.
    if (attr->ns) continue;
    std::string value;
    for (const xmlNode* part = attr->children; part; part = part->next)
      value += View(part->content);
    wire.attributes.emplace_back(std::string(View(attr->name)), std::move(value));
  }
  // Recurses once per nesting level, so the copy's depth follows the depth of the request.
  for (const XmlElement& child : Children())
    wire.children.push_back(child.ToWire());
  return wire;
}

void SoapDocument::FreeDoc::operator()(_xmlDoc* doc) const {
  xmlFreeDoc(doc);
}

std::optional<SoapDocument> SoapDocument::Parse(std::string_view text, std::string& problem) {
  // The repaired copy must outlive the parse, because text is re-pointed into it.
  const std::optional<std::string> repaired = korvex::protocol::RepairSurrogates(text);
  if (repaired) text = *repaired;
  // xmlCtxtReadMemory takes its length as an int, so longer input is refused before the cast could
  // overflow.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    problem = "the request is too large";
    return std::nullopt;
  }
  std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> parser(xmlNewParserCtxt(),
                                                                      &xmlFreeParserCtxt);
  if (!parser) {
    problem = "out of memory";
    return std::nullopt;
  }
  // Installed before the parse so that the DOCTYPE declaration itself triggers the stop.
  parser->sax->internalSubset = RefuseInternalSubset;
  parser->_private = nullptr;
  // NONET blocks any network fetch. NOERROR and NOWARNING keep libxml2 from printing to stderr;
  // its last error is still read below. NOBLANKS drops whitespace-only text between elements.
  constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                           XML_PARSE_NOCDATA | XML_PARSE_NOBLANKS;
  xmlDocPtr doc = xmlCtxtReadMemory(parser.get(), text.data(), static_cast<int>(text.size()),
                                    nullptr, "UTF-8", kOptions);
  std::optional<SoapDocument> document;
  // The tree is given to its owner before any check, so every early return below frees it.
  if (doc) document.emplace(SoapDocument(doc));
  // Checked before well-formedness, because a stopped parse also leaves the document marked not
  // well-formed; the DTD reason is the more exact one.
  if (parser->_private) {
    problem = "the request declares a DTD";
    return std::nullopt;
  }
  if (!doc || !parser->wellFormed) {
    const xmlError* error = xmlCtxtGetLastError(parser.get());
    problem = "the request is not well-formed XML";
    if (error && error->message) {
      problem += ": ";
      problem += error->message;
      // libxml2 messages end in a newline, which would otherwise end up inside the fault text and
      // the log.
      while (!problem.empty() && problem.back() == '\n')
        problem.pop_back();
    }
    return std::nullopt;
  }
  return document;
}

std::optional<XmlElement> SoapDocument::Method(std::string& problem) const {
  const xmlNode* root = xmlDocGetRootElement(doc_.get());
  // The root must be a SOAP 1.1 Envelope; a same-named root in another namespace is refused.
  if (!root || !XmlElement(root).Is(kEnvelopeNamespace, "Envelope")) {
    problem = "the document is not a SOAP 1.1 envelope";
    return std::nullopt;
  }
  // Only the first Body child is used; a second Body is never examined.
  for (const XmlElement& part : XmlElement(root).Children()) {
    if (!part.Is(kEnvelopeNamespace, "Body")) continue;
    const std::vector<XmlElement> calls = part.Children();
    // Zero calls and several calls are both refused, so the caller always gets exactly one method
    // element.
    if (calls.size() != 1) {
      problem = "the SOAP body does not hold exactly one call";
      return std::nullopt;
    }
    return calls.front();
  }
  problem = "the envelope has no SOAP body";
  return std::nullopt;
}

}  // namespace plexon
