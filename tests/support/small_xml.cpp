/*
 * Parses a small subset of XML into an XmlElement tree by recursive descent. Reader holds the
 * text, the read position, a stack of namespace bindings and the first problem met. Document skips
 * what may surround the root, Element reads a start tag and its attributes, and Content reads text
 * and child elements up to the end tag, recursing into Element. Any failure stops the parse;
 * Document then returns nothing and reports the first problem with its byte offset. A DTD,
 * entities beyond the five predefined ones and nesting beyond 32 levels are refused.
 */
#include "support/small_xml.h"

#include <cstdint>

namespace korvex::test {

namespace {

// The root is depth 0; a start tag at depth 32 fails, which bounds the recursion.
constexpr int kMaxDepth = 32;
constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Every byte from 0x80 up counts, so UTF-8 names pass without being decoded.
bool IsNameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool IsNameChar(char c) {
  return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Callers pass only code points up to 0x10FFFF; for example, 0xE9 gives 0xC3 0xA9.
void AppendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// One namespace declaration in scope: prefix (empty for the default) and URI.
using Binding = std::pair<std::string, std::string>;

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::optional<XmlElement> Document(std::string& problem) {
    if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;
    std::optional<XmlElement> root;
    if (SkipMisc() && Expect('<')) root = Element(0);
    // Anything after the root other than white space, comments and processing instructions
    // discards the root.
    if (root && !SkipMisc()) root.reset();
    if (root && at_ != text_.size()) Fail("text after the document element");
    if (!problem_.empty()) {
      problem = problem_;
      return std::nullopt;
    }
    return root;
  }

 private:
  // Only the first problem is kept, with the position at that moment, so later failures while
  // unwinding do not hide it.
  bool Fail(std::string why) {
    if (problem_.empty()) problem_ = why + " at byte " + std::to_string(at_);
    return false;
  }
  bool AtEnd() const { return at_ >= text_.size(); }
  bool Next(std::string_view what) const { return text_.substr(at_).starts_with(what); }
  bool Expect(char c) {
    if (AtEnd() || text_[at_] != c) return Fail(std::string("expected '") + c + "'");
    ++at_;
    return true;
  }
  void SkipSpace() {
    while (!AtEnd() && IsSpace(text_[at_]))
      ++at_;
  }
  // Moves past `end`; false when it never comes.
  bool SkipPast(std::string_view end, const char* what) {
    const std::size_t found = text_.find(end, at_);
    if (found == std::string_view::npos) return Fail(std::string("unterminated ") + what);
    at_ = found + end.size();
    return true;
  }

  // White space, comments and processing instructions before or after the document element;
  // stops before the '<' of an element. A DTD is refused.
  bool SkipMisc() {
    for (;;) {
      SkipSpace();
      if (Next("<?")) {
        if (!SkipPast("?>", "processing instruction")) return false;
      } else if (Next("<!--")) {
        if (!SkipPast("-->", "comment")) return false;
      } else if (Next("<!")) {
        return Fail("a DTD is not accepted");
      } else {
        // Ends true at the end of the text or before a '<', which Document then consumes with
        // Expect.
        return AtEnd() || text_[at_] == '<' || Fail("text outside the document element");
      }
    }
  }

  std::optional<std::string> Name() {
    const std::size_t start = at_;
    if (AtEnd() || !IsNameStart(text_[at_])) {
      Fail("expected a name");
      return std::nullopt;
    }
    while (!AtEnd() && IsNameChar(text_[at_]))
      ++at_;
    return std::string(text_.substr(start, at_ - start));
  }

  // Decodes the reference after '&' into `out`.
  bool Reference(std::string& out) {
    const std::size_t end = text_.find(';', at_);
    // The name between '&' and ';' may be at most 12 bytes. For example, "&#x1F600;" gives
    // "#x1F600", which is read below as hex 0x1F600.
    if (end == std::string_view::npos || end - at_ > 12) return Fail("unterminated reference");
    const std::string_view name = text_.substr(at_, end - at_);
    at_ = end + 1;
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& [entity, c] : kNamed) {
      if (name == entity) {
        out += c;
        return true;
      }
    }
    if (!name.starts_with('#') || name.size() < 2) return Fail("unknown entity");
    // Only a lowercase 'x' marks hex: "&#X41;" is read as decimal and fails on 'X'.
    const bool hex = name[1] == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return Fail("bad character reference");
    uint32_t code = 0;
    for (const char c : digits) {
      uint32_t digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<uint32_t>(c - '0');
      } else if (hex && c >= 'a' && c <= 'f') {
        digit = static_cast<uint32_t>(c - 'a' + 10);
      } else if (hex && c >= 'A' && c <= 'F') {
        digit = static_cast<uint32_t>(c - 'A' + 10);
      } else {
        return Fail("bad character reference");
      }
      code = code * (hex ? 16 : 10) + digit;
      // Checked after each digit, so before every multiply code is at most 0x10FFFF and cannot
      // overflow 32 bits.
      if (code > 0x10FFFF) return Fail("bad character reference");
    }
    // Allows tab, line feed, carriage return and the ranges XML allows; surrogates, 0xFFFE and
    // 0xFFFF are refused.
    const bool allowed = code == 0x9 || code == 0xA || code == 0xD ||
                         (code >= 0x20 && code < 0xD800) ||
                         (code > 0xDFFF && code != 0xFFFE && code != 0xFFFF);
    if (!allowed) return Fail("character reference to a character XML does not allow");
    AppendUtf8(out, code);
    return true;
  }

  std::optional<std::string> AttributeValue() {
    if (AtEnd() || (text_[at_] != '"' && text_[at_] != '\'')) {
      Fail("expected a quoted attribute value");
      return std::nullopt;
    }
    // Either quote may open a value, and the other one inside it is plain text.
    const char quote = text_[at_++];
    std::string value;
    for (;;) {
      if (AtEnd()) {
        Fail("unterminated attribute value");
        return std::nullopt;
      }
      const char c = text_[at_++];
      if (c == quote) return value;
      if (c == '<') {
        Fail("'<' in an attribute value");
        return std::nullopt;
      }
      if (c == '&') {
        if (!Reference(value)) return std::nullopt;
      } else {
        // Literal white space in a value reads as a space; references keep theirs.
        value += IsSpace(c) ? ' ' : c;
      }
    }
  }

  // Splits "p:local" against the bindings in scope; false for an unbound prefix.
  bool Resolve(const std::string& qualified, const std::vector<Binding>& scope, XmlElement& out) {
    const std::size_t colon = qualified.find(':');
    const std::string prefix = colon == std::string::npos ? "" : qualified.substr(0, colon);
    out.name = colon == std::string::npos ? qualified : qualified.substr(colon + 1);
    if (prefix == "xml") {
      out.ns = kXmlNamespace;
      return true;
    }
    // The newest binding wins, so a declaration on an inner element hides an outer one for the
    // same prefix.
    for (auto it = scope.rbegin(); it != scope.rend(); ++it) {
      if (it->first == prefix) {
        out.ns = it->second;
        // A prefix bound to an empty URI counts as unbound, while an empty default declaration
        // leaves unprefixed names with no namespace.
        return !(out.ns.empty() && !prefix.empty()) || Fail("unbound prefix " + prefix);
      }
    }
    // An unprefixed name with no default binding gets no namespace here.
    return prefix.empty() || Fail("unbound prefix " + prefix);
  }

  // After the '<' of a start tag.
  std::optional<XmlElement> Element(int depth) {
    if (depth >= kMaxDepth) {
      Fail("elements nested too deep");
      return std::nullopt;
    }
    const std::optional<std::string> qualified = Name();
    if (!qualified) return std::nullopt;
    XmlElement element;
    // Bindings this element declares go after this mark and are dropped at the end, so they hold
    // for the element and its descendants only.
    const std::size_t scopeSize = scope_.size();
    bool empty = false;
    for (;;) {
      const bool spaced = !AtEnd() && IsSpace(text_[at_]);
      SkipSpace();
      if (Next("/>")) {
        at_ += 2;
        empty = true;
        break;
      }
      if (Next(">")) {
        ++at_;
        break;
      }
      // An attribute must follow white space: in <a b="1"c="2"> the c fails.
      if (!spaced) {
        Fail("expected white space before an attribute");
        return std::nullopt;
      }
      const std::optional<std::string> name = Name();
      if (!name) return std::nullopt;
      SkipSpace();
      if (!Expect('=')) return std::nullopt;
      SkipSpace();
      std::optional<std::string> value = AttributeValue();
      if (!value) return std::nullopt;
      if (*name == "xmlns" || name->starts_with("xmlns:")) {
        const std::string prefix = *name == "xmlns" ? "" : name->substr(6);
        // Only this element's own declarations are checked, so a child may bind a prefix again.
        for (std::size_t i = scopeSize; i < scope_.size(); ++i) {
          if (scope_[i].first == prefix) {
            Fail("namespace declared twice");
            return std::nullopt;
          }
        }
        scope_.emplace_back(prefix, std::move(*value));
        continue;
      }
      // Attribute names stay as written, with prefixes unresolved, and are compared that way.
      if (element.attributes.Get(*name)) {
        Fail("attribute " + *name + " given twice");
        return std::nullopt;
      }
      element.attributes.items.emplace_back(*name, std::move(*value));
    }
    // The name is resolved only after every attribute is read, so the element's own declarations
    // apply to its name.
    if (!Resolve(*qualified, scope_, element)) return std::nullopt;
    if (!empty && !Content(element, *qualified, depth)) return std::nullopt;
    scope_.resize(scopeSize);
    return element;
  }

  // The content of `element` up to and including its end tag.
  bool Content(XmlElement& element, const std::string& qualified, int depth) {
    for (;;) {
      // Text from between children collects in one string: <a>x<b/>y</a> gives a the text "xy".
      if (AtEnd()) return Fail("missing end tag of " + qualified);
      const char c = text_[at_];
      if (c == '&') {
        ++at_;
        if (!Reference(element.text)) return false;
      } else if (c != '<') {
        element.text += c;
        ++at_;
      } else if (Next("</")) {
        at_ += 2;
        const std::optional<std::string> name = Name();
        if (!name) return false;
        // Compared as written, so a different prefix bound to the same URI does not close the
        // element.
        if (*name != qualified) return Fail("end tag " + *name + " does not close " + qualified);
        SkipSpace();
        return Expect('>');
      } else if (Next("<![CDATA[")) {
        // Skips the 9 bytes of the CDATA opener; the section's bytes are kept as they are, with
        // references undecoded, up to where "]]>" begins.
        const std::size_t start = at_ + 9;
        if (!SkipPast("]]>", "CDATA section")) return false;
        element.text += text_.substr(start, at_ - 3 - start);
      } else if (Next("<!--")) {
        if (!SkipPast("-->", "comment")) return false;
      } else if (Next("<?")) {
        if (!SkipPast("?>", "processing instruction")) return false;
      } else if (Next("<!")) {
        return Fail("a declaration inside an element");
      } else {
        // Element expects to start just after the '<'.
        ++at_;
        std::optional<XmlElement> child = Element(depth + 1);
        if (!child) return false;
        element.children.push_back(std::move(*child));
      }
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::vector<Binding> scope_;
  std::string problem_;
};

}  // namespace

std::optional<std::string> XmlAttributes::Get(std::string_view name) const {
  // The first attribute of that name wins.
  for (const auto& [key, value] : items) {
    if (key == name) return value;
  }
  return std::nullopt;
}

std::optional<XmlElement> ReadSmallXml(std::string_view text, std::string& problem) {
  // A new Reader is made for each call, so no scope or problem carries over. The text is only
  // viewed, so it needs to last only for the call.
  return Reader(text).Document(problem);
}

}  // namespace korvex::test
