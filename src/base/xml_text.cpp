#include "base/xml_text.h"

#include <string_view>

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
    scope_.push_back({prefix, uri});
  }

  void Element(const XmlTextNode& node) {
    const std::size_t mark = scope_.size();
    std::vector<Binding> declarations;
    Require(node.prefix, node.uri, declarations);
    for (const XmlTextNode::Attribute& attribute : node.attributes) {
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
  std::vector<Binding> scope_{{u"xml", kXmlNamespace}};
};

}  // namespace

// Text escapes &, <, > and CR (a literal CR would come back as LF from any parser); an attribute
// value also the quote, TAB and LF, since white space in a value survives a parser's attribute
// normalisation only as a reference.
void AppendXmlEscaped(std::u16string_view text, bool attribute, std::u16string& out) {
  for (char16_t c : text) {
    switch (c) {
      case u'&':
        out += u"&amp;";
        break;
      case u'<':
        out += u"&lt;";
        break;
      case u'>':
        out += u"&gt;";
        break;
      case u'\r':
        out += u"&#13;";
        break;
      case u'"':
        out += attribute ? u"&quot;" : u"\"";
        break;
      case u'\t':
        out += attribute ? u"&#9;" : u"\t";
        break;
      case u'\n':
        out += attribute ? u"&#10;" : u"\n";
        break;
      default:
        out += c;
    }
  }
}

void WriteXmlText(const XmlTextNode& node, std::u16string& out) {
  Writer(out).Node(node);
}

}  // namespace korvex
