/*
 * Serialises an XmlTextNode tree into UTF-16 XML and escapes text for element content or attribute
 * values, into UTF-16 or per-unit UTF-8. Writer walks the tree depth first with a stack of prefix
 * bindings. Each element pushes the declarations it or its prefixed attributes need, writes them
 * as xmlns attributes and pops them after its end tag, so a binding holds only inside the element
 * that declared it.
 */
#include "base/xml_text.h"

#include <string_view>

#include "base/text.h"

namespace korvex {
namespace {

constexpr const char16_t* kXmlNamespace = u"http://www.w3.org/XML/1998/namespace";

struct Binding {
  std::u16string prefix;
  std::u16string uri;
};

class Writer {
 public:
  explicit Writer(std::u16string& out) : out_(out) {}

  void Node(const XmlTextNode& node) {
    using Kind = XmlTextNode::Kind;
    switch (node.kind) {
      case Kind::Element:
        Element(node);
        break;
      case Kind::Text:
        Text(node.text);
        break;
      case Kind::CData:
        // CDATA, comment and instruction text is written as it stands, with no escaping.
        out_ += u"<![CDATA[" + node.text + u"]]>";
        break;
      case Kind::Comment:
        out_ += u"<!--" + node.text + u"-->";
        break;
      case Kind::Instruction:
        out_ += u"<?" + node.name + (node.text.empty() ? u"" : u" " + node.text) + u"?>";
        break;
      case Kind::EntityReference:
        out_ += u"&" + node.name + u";";
        break;
    }
  }

 private:
  // The namespace a prefix stands for at this point; null when the prefix is not bound.
  const std::u16string* Lookup(const std::u16string& prefix) const {
    for (auto it = scope_.rbegin(); it != scope_.rend(); ++it) {
      if (it->prefix == prefix) return &it->uri;
    }
    return nullptr;
  }

  // The xml and xmlns prefixes are never declared, and a prefix with an empty namespace declares
  // nothing. A prefix "a" that an ancestor already bound to the same namespace gives no
  // declaration; one bound to another namespace is declared again on this element.
  void Require(const std::u16string& prefix, const std::u16string& uri,
               std::vector<Binding>& declarations) {
    if (prefix == u"xml" || prefix == u"xmlns") return;
    const std::u16string* bound = Lookup(prefix);
    if (prefix.empty()) {
      // An unbound default namespace is no namespace.
      if ((bound ? *bound : std::u16string()) == uri) return;
    } else if (uri.empty() || (bound && *bound == uri)) {
      return;
    }
    declarations.push_back({prefix, uri});
    // Pushed at once, so later attributes of the same element reuse the binding.
    scope_.push_back({prefix, uri});
  }

  void Element(const XmlTextNode& node) {
    const std::size_t mark = scope_.size();
    std::vector<Binding> declarations;
    Require(node.prefix, node.uri, declarations);
    for (const XmlTextNode::Attribute& attribute : node.attributes) {
      // Unprefixed attributes are in no namespace, so they never need the default namespace
      // declared.
      if (!attribute.prefix.empty()) Require(attribute.prefix, attribute.uri, declarations);
    }
    out_ += u'<';
    out_ += node.name;
    for (const Binding& declaration : declarations) {
      out_ += declaration.prefix.empty() ? u" xmlns" : u" xmlns:" + declaration.prefix;
      AttributeText(declaration.uri);
    }
    for (const XmlTextNode::Attribute& attribute : node.attributes) {
      out_ += u' ';
      out_ += attribute.name;
      AttributeText(attribute.value);
    }
    if (node.children.empty()) {
      out_ += u"/>";
    } else {
      out_ += u'>';
      for (const XmlTextNode& child : node.children)
        Node(child);
      out_ += u"</" + node.name + u'>';
    }
    // Drops the bindings this element pushed, so its siblings see the outer scope.
    scope_.resize(mark);
  }

  void Escaped(std::u16string_view text, bool attribute) {
    AppendXmlEscaped(text, attribute, out_);
  }

  void Text(std::u16string_view text) { Escaped(text, false); }

  void AttributeText(std::u16string_view value) {
    out_ += u"=\"";
    Escaped(value, true);
    out_ += u'"';
  }

  std::u16string& out_;
  // Starts with the predefined xml binding, and Lookup searches from the innermost binding
  // outward.
  std::vector<Binding> scope_{{u"xml", kXmlNamespace}};
};

// Text escapes &, <, > and CR (a literal CR would come back as LF from any parser); an attribute
// value also the quote, TAB and LF, since white space in a value survives a parser's attribute
// normalisation only as a reference. Null: the unit stands for itself.
const char* Reference(char16_t unit, bool attribute) {
  switch (unit) {
    case u'&':
      return "&amp;";
    case u'<':
      return "&lt;";
    case u'>':
      return "&gt;";
    case u'\r':
      return "&#13;";
    case u'"':
      return attribute ? "&quot;" : nullptr;
    case u'\t':
      return attribute ? "&#9;" : nullptr;
    case u'\n':
      return attribute ? "&#10;" : nullptr;
    default:
      return nullptr;
  }
}

}  // namespace

void AppendXmlEscaped(std::u16string_view text, bool attribute, std::u16string& out) {
  for (const char16_t unit : text) {
    if (const char* reference = Reference(unit, attribute)) {
      // References are ASCII, so each byte widens to one unit.
      out.append(reference, reference + std::char_traits<char>::length(reference));
    } else {
      out += unit;
    }
  }
}

void AppendXmlEscaped(std::u16string_view text, bool attribute, std::string& out) {
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (const char* reference = Reference(text[at], attribute)) {
      // Copies the run since the last reference in one call, each unit encoded on its own, so a
      // surrogate pair becomes two three-byte forms.
      AppendUnitsAsUtf8(text.substr(start, at - start), out);
      out += reference;
      start = at + 1;
    }
  }
  AppendUnitsAsUtf8(text.substr(start), out);
}

void WriteXmlText(const XmlTextNode& node, std::u16string& out) {
  // A fresh Writer per call has only the xml binding in scope, so the output declares every
  // namespace the tree uses; out is appended to, not cleared.
  Writer(out).Node(node);
}

}  // namespace korvex
