/*
 * Implements XmlDom on libxml2, with one xmlDoc per object and handles that are LibxmlNode
 * wrappers holding raw node pointers they do not own. Nodes that are created, replaced or unloaded
 * stay alive in detached_ until the object is destroyed, so handles given out stay valid that
 * long. Load parses into a separate document, refusing any DOCTYPE, and moves its children into
 * the kept document. SelectSingleNode evaluates XPath with the prefixes that SetStringProperty
 * stored, and ElementXml copies a subtree into XmlTextNode form for WriteXmlText.
 */
#include "platform/xml_dom.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"
#include "base/xml_text.h"

namespace korvex::platform {
namespace {

// The codes MSXML gives for the same situations, so that callers' messages read the same.
constexpr int32_t kInvalidArgument = static_cast<int32_t>(0x80070057);
constexpr int32_t kNoInterface = static_cast<int32_t>(0x80004002);
constexpr int32_t kOutOfMemory = static_cast<int32_t>(0x8007000E);

// The reason Parse gives when a DOCTYPE made it refuse the text.
constexpr char16_t kDtdProhibited[] = u"DTD is prohibited.";

// A null result pointer means the caller does not want the status.
void Report(int32_t* result, int32_t code) {
  if (result) *result = code;
}

// A null pointer becomes empty text, which CreateElement and SetAttribute then reject as a name.
std::string Narrow(const char16_t* text) {
  return text ? Utf16ToUtf8(text) : std::string();
}

// The pointer lives only as long as the string; callers pass temporaries, which last until the end
// of the full expression.
const xmlChar* Chars(const std::string& text) {
  return reinterpret_cast<const xmlChar*>(text.c_str());
}

std::u16string Wide(const xmlChar* text) {
  return text ? Utf8ToUtf16(reinterpret_cast<const char*>(text)) : std::u16string();
}

// The node's memory belongs to the document or to the owning LibxmlDom's detached_ list, never to
// the handle.
class LibxmlNode final : public XmlNode {
 public:
  explicit LibxmlNode(xmlNodePtr node) : node_(node) {}
  xmlNodePtr get() const { return node_; }

 private:
  xmlNodePtr node_;
};

// Assumes every XmlNode given to this implementation came from it.
xmlNodePtr Get(XmlNode& node) {
  return static_cast<LibxmlNode&>(node).get();
}

// A null node reports kXmlNoNode and gives no handle.
std::unique_ptr<XmlNode> Handle(xmlNodePtr node, int32_t* result) {
  if (!node) {
    Report(result, kXmlNoNode);
    return nullptr;
  }
  Report(result, kXmlOk);
  return std::make_unique<LibxmlNode>(node);
}

// The value of an attribute, from its text children (a parsed document without a DTD holds no
// entity references).
std::u16string AttributeValue(xmlAttrPtr attribute) {
  // Joins the text children in order, so children "a" and "b" give "ab".
  std::u16string value;
  for (xmlNodePtr child = attribute->children; child; child = child->next) {
    if (child->content) value += Wide(child->content);
  }
  return value;
}

// A namespace without a prefix (a default namespace) gives the bare name; prefix "x" and name
// "item" give "x:item".
std::u16string QualifiedName(const xmlChar* name, xmlNsPtr ns) {
  std::u16string qualified;
  if (ns && ns->prefix) qualified = Wide(ns->prefix) + u':';
  return qualified + Wide(name);
}

// A neutral copy of the subtree for the shared writer; false for a node kind it cannot write.
bool Snapshot(xmlNodePtr node, XmlTextNode& out) {
  using Kind = XmlTextNode::Kind;
  // Recurses once per tree level. On a failure, out is left partly filled and the caller discards
  // it.
  switch (node->type) {
    case XML_ELEMENT_NODE:
      out.kind = Kind::Element;
      out.name = QualifiedName(node->name, node->ns);
      // The prefix is empty for a default namespace, and the URI is empty when there is no
      // namespace.
      out.prefix = node->ns && node->ns->prefix ? Wide(node->ns->prefix) : u"";
      out.uri = node->ns ? Wide(node->ns->href) : u"";
      for (xmlAttrPtr attribute = node->properties; attribute; attribute = attribute->next) {
        out.attributes.push_back(
            {QualifiedName(attribute->name, attribute->ns),
             attribute->ns && attribute->ns->prefix ? Wide(attribute->ns->prefix) : u"",
             attribute->ns ? Wide(attribute->ns->href) : u"", AttributeValue(attribute)});
      }
      for (xmlNodePtr child = node->children; child; child = child->next) {
        XmlTextNode copy;
        if (!Snapshot(child, copy)) return false;
        out.children.push_back(std::move(copy));
      }
      return true;
    case XML_TEXT_NODE:
      out.kind = Kind::Text;
      out.text = Wide(node->content);
      return true;
    case XML_CDATA_SECTION_NODE:
      out.kind = Kind::CData;
      out.text = Wide(node->content);
      return true;
    case XML_COMMENT_NODE:
      out.kind = Kind::Comment;
      out.text = Wide(node->content);
      return true;
    case XML_PI_NODE:
      out.kind = Kind::Instruction;
      out.name = Wide(node->name);
      out.text = Wide(node->content);
      return true;
    case XML_ENTITY_REF_NODE:
      out.kind = Kind::EntityReference;
      out.name = Wide(node->name);
      return true;
    // Attributes, documents, namespace declarations and other kinds fail here. One such node
    // anywhere below an element fails the whole snapshot.
    default:
      return false;
  }
}

// "xmlns:a='uri' xmlns:b=\"uri\"" as MSXML accepts it; a default declaration is allowed and
// means nothing to XPath 1.0.
bool ParseSelectionNamespaces(std::u16string_view text,
                              std::vector<std::pair<std::string, std::string>>& prefixes) {
  // Example: "xmlns:a='u1' xmlns='u2'" yields only ("a", "u1"). The default declaration is read
  // and dropped.
  std::size_t i = 0;
  const auto skipSpace = [&] {
    while (i < text.size() && IsWideSpace(text[i]))
      ++i;
  };
  for (skipSpace(); i < text.size(); skipSpace()) {
    // Near the end of the text, substr gives a shorter view, so a truncated "xmln" also fails
    // here.
    if (text.substr(i, 5) != u"xmlns") return false;
    i += 5;
    std::u16string prefix;
    if (i < text.size() && text[i] == u':') {
      const std::size_t start = ++i;
      // A prefix ends at '=' or space, so "xmlns:a ='u'" fails at the '=' check below.
      while (i < text.size() && text[i] != u'=' && !IsWideSpace(text[i]))
        ++i;
      prefix = text.substr(start, i - start);
      if (prefix.empty()) return false;
    }
    if (i + 1 >= text.size() || text[i] != u'=' || (text[i + 1] != u'\'' && text[i + 1] != u'"'))
      return false;
    const char16_t quote = text[i + 1];
    const std::size_t start = i + 2;
    // The value ends at the same quote character that opened it, so it may contain the other one.
    const std::size_t end = text.find(quote, start);
    if (end == std::u16string_view::npos) return false;
    if (!prefix.empty()) {
      prefixes.emplace_back(Utf16ToUtf8(prefix), Utf16ToUtf8(text.substr(start, end - start)));
    }
    i = end + 1;
    // Each declaration must be followed by space or the end: "xmlns:a='u'xmlns:b='v'" fails.
    if (i < text.size() && !IsWideSpace(text[i])) return false;
  }
  return true;
}

// The names SetBoolProperty accepts, compared without case.
constexpr std::u16string_view kBoolProperties[] = {u"NewParser",
                                                   u"ProhibitDTD",
                                                   u"ResolveExternals",
                                                   u"AllowDocumentFunction",
                                                   u"AllowXsltScript",
                                                   u"NormalizeAttributeValues",
                                                   u"ValidateOnParse",
                                                   u"UseInlineSchema",
                                                   u"MultipleErrorMessages",
                                                   u"ServerHTTPRequest",
                                                   u"ForcedResync"};

bool IsBoolProperty(std::u16string_view name) {
  return std::any_of(std::begin(kBoolProperties), std::end(kBoolProperties),
                     [&](std::u16string_view known) { return EqualsNoCase(known, name); });
}

// What one parse saw; the callbacks reach it through the thread that parses.
struct ParseState {
  bool doctype = false;
  bool haveError = false;
  std::string message;
};
// Libxml callbacks are not passed the state, so Parse points this at its own state only while
// xmlCtxtReadMemory runs. Being per thread, concurrent parses on different threads do not mix.
thread_local ParseState* t_parse = nullptr;

// Any DOCTYPE ends the parse before its subset is read: no entity is ever declared, so neither
// entity bombs nor external entities can take effect.
void OnDoctype(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  // Installed as the internal-subset handler, which the parser calls on a DOCTYPE declaration
  // whether or not it has a subset.
  if (t_parse) t_parse->doctype = true;
  xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
}

void OnParseError(void*, xmlErrorPtr error) {
  // Keeps only the first message of level error or worse; warnings and later errors are dropped.
  if (!t_parse || t_parse->haveError || !error || error->level < XML_ERR_ERROR) return;
  t_parse->haveError = true;
  if (error->message) t_parse->message = error->message;
}

// Set on XPath contexts so their errors are dropped; a failure then shows only as a missing or
// non-node-set result.
void IgnoreError(void*, xmlErrorPtr) {}

// Drops trailing whitespace, such as the line break at the end of a parser message.
std::u16string Trimmed(const std::string& message) {
  std::u16string text = Utf8ToUtf16(message);
  while (!text.empty() && IsWideSpace(text.back()))
    text.pop_back();
  return text;
}

// Runs xmlInitParser once per process, even when several threads call Create at once.
void InitialiseLibxml() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

class LibxmlDom final : public XmlDom {
 public:
  explicit LibxmlDom(xmlDocPtr doc) : doc_(doc) {}

  ~LibxmlDom() override {
    // Nodes outside the tree are freed with their subtrees; the roots are found before anything
    // is freed, since a detached node may lie inside another.
    std::vector<xmlNodePtr> roots;
    for (xmlNodePtr node : detached_) {
      // A node whose parent is set has either gone back into the tree, where xmlFreeDoc frees it,
      // or lies inside another detached subtree, where its root frees it.
      if (!node->parent) roots.push_back(node);
    }
    std::sort(roots.begin(), roots.end());
    // The same node can be listed twice (created, set as root, then unloaded by Load), and freeing
    // it twice must not happen.
    roots.erase(std::unique(roots.begin(), roots.end()), roots.end());
    for (xmlNodePtr node : roots)
      xmlFreeNode(node);
    xmlFreeDoc(doc_);
  }

  // The value is ignored. Known names succeed and unknown ones give kXmlFailed.
  int32_t SetBoolProperty(const char16_t* name, bool) override {
    if (!name) return kInvalidArgument;
    // The parser always runs in the safe form; these switches change nothing here.
    return IsBoolProperty(name) ? kXmlOk : kXmlFailed;
  }

  int32_t SetStringProperty(const char16_t* name, const char16_t* value) override {
    if (!name) return kInvalidArgument;
    // A null value counts as empty. An empty SelectionNamespaces parses to no prefixes and so
    // clears the earlier ones.
    const std::u16string_view text = value ? value : u"";
    if (EqualsNoCase(name, u"SelectionNamespaces")) {
      std::vector<std::pair<std::string, std::string>> prefixes;
      // Parsed into a fresh vector, so a malformed string leaves the earlier prefixes in place.
      if (!ParseSelectionNamespaces(text, prefixes)) return kXmlFailed;
      prefixes_ = std::move(prefixes);
      return kXmlOk;
    }
    if (EqualsNoCase(name, u"SelectionLanguage")) {
      // Only "XPath", in any case, is accepted; nothing is stored.
      return EqualsNoCase(text, u"XPath") ? kXmlOk : kXmlFailed;
    }
    return kXmlFailed;
  }

  std::unique_ptr<XmlNode> DocumentElement(int32_t* result) override {
    return Handle(xmlDocGetRootElement(doc_), result);
  }

  std::unique_ptr<XmlNode> CreateElement(const char16_t* tag, const char16_t* ns,
                                         int32_t* result) override {
    const std::string name = Narrow(tag);
    const std::string uri = Narrow(ns);
    if (name.empty() || xmlValidateQName(Chars(name), 0) != 0) {
      Report(result, kXmlFailed);
      return nullptr;
    }
    std::string prefix;
    std::string local = name;
    // The name is split only when a URI is given. "p:item" with "urn:x" gives prefix p and local
    // name item; without a URI, "p:item" stays the whole name.
    if (const std::size_t colon = name.find(':'); colon != std::string::npos && !uri.empty()) {
      prefix = name.substr(0, colon);
      local = name.substr(colon + 1);
    }
    xmlNodePtr node = xmlNewDocNode(doc_, nullptr, Chars(local), nullptr);
    if (!node) {
      Report(result, kOutOfMemory);
      return nullptr;
    }
    // Listed before the namespace step, so the node is still freed at destruction if that step
    // fails.
    detached_.push_back(node);
    if (!uri.empty()) {
      // The namespace record lives on the element itself, so that it moves with it.
      xmlNsPtr record = xmlNewNs(node, Chars(uri), prefix.empty() ? nullptr : Chars(prefix));
      if (!record) {
        Report(result, kXmlFailed);
        return nullptr;
      }
      xmlSetNs(node, record);
    }
    Report(result, kXmlOk);
    return std::make_unique<LibxmlNode>(node);
  }

  int32_t SetDocumentElement(XmlNode& element) override {
    xmlNodePtr node = Get(element);
    // Nodes from Create, Load or CreateElement all share doc_, so this rejects only handles from
    // another object.
    if (node->doc != doc_ || node->type != XML_ELEMENT_NODE) return kInvalidArgument;
    xmlNodePtr old = xmlDocGetRootElement(doc_);
    if (old == node) return kXmlOk;
    // Unlinked first, in case the element currently sits inside the old root or elsewhere in the
    // tree.
    xmlUnlinkNode(node);
    old = xmlDocSetRootElement(doc_, node);
    // The old root leaves the tree, so it is tracked to stay valid and be freed at the end.
    if (old) detached_.push_back(old);
    return kXmlOk;
  }

  int32_t AppendChild(XmlNode& parent, XmlNode& child) override {
    xmlNodePtr to = Get(parent);
    xmlNodePtr node = Get(child);
    if (to->doc != doc_ || node->doc != doc_ || to->type != XML_ELEMENT_NODE) {
      return kInvalidArgument;
    }
    switch (node->type) {
      case XML_ELEMENT_NODE:
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
      case XML_COMMENT_NODE:
      case XML_PI_NODE:
        break;
      default:
        return kInvalidArgument;
    }
    // Walks up from the new parent. Example: appending an element to its own grandchild meets the
    // element on the way up and fails.
    for (xmlNodePtr up = to; up; up = up->parent) {
      if (up == node) return kXmlFailed;  // a node cannot contain itself
    }
    xmlUnlinkNode(node);
    // The child may come from the tree or be detached. Either way it ends up in to's subtree,
    // which is freed with the document or with a detached root.
    Link(to, node);
    return kXmlOk;
  }

  int32_t AppendText(XmlNode& element, const char16_t* text) override {
    xmlNodePtr to = Get(element);
    if (to->doc != doc_ || to->type != XML_ELEMENT_NODE) return kInvalidArgument;
    // A null text becomes an empty text node. Link keeps it separate from any neighbouring text.
    xmlNodePtr node = xmlNewDocText(doc_, Chars(Narrow(text)));
    if (!node) return kOutOfMemory;
    Link(to, node);
    return kXmlOk;
  }

  int32_t SetAttribute(XmlNode& element, const char16_t* name, const char16_t* value) override {
    xmlNodePtr node = Get(element);
    if (node->type != XML_ELEMENT_NODE) return kNoInterface;
    const std::string key = Narrow(name);
    const std::string text = Narrow(value);
    // A null or empty name is rejected here, before it is used to build the u16string below.
    if (key.empty() || xmlValidateQName(Chars(key), 0) != 0) return kXmlFailed;
    // An attribute matches by its qualified name, as in MSXML; the value is taken literally.
    const std::u16string qualified = name;
    for (xmlAttrPtr attribute = node->properties; attribute; attribute = attribute->next) {
      // Example: "p:id" matches an attribute whose namespace prefix is p and local name is id.
      if (QualifiedName(attribute->name, attribute->ns) != qualified) continue;
      xmlNodePtr content = xmlNewDocText(doc_, Chars(text));
      if (!content) return kOutOfMemory;
      xmlFreeNodeList(attribute->children);
      content->parent = reinterpret_cast<xmlNodePtr>(attribute);
      // The new value replaces every child with one text node, so entity-like text such as "&amp;"
      // is stored as it stands.
      attribute->children = attribute->last = content;
      return kXmlOk;
    }
    // A new attribute gets no namespace and keeps the whole name, "p:id" included, as its local
    // name.
    return xmlNewNsProp(node, nullptr, Chars(key), Chars(text)) ? kXmlOk : kOutOfMemory;
  }

  int32_t ElementXml(XmlNode& element, std::u16string& text) override {
    // Cleared first, so a failure leaves the text empty.
    text.clear();
    XmlTextNode copy;
    // Fails for handles that are not elements or character nodes, such as attribute handles.
    if (!Snapshot(Get(element), copy)) return kInvalidArgument;
    WriteXmlText(copy, text);
    return kXmlOk;
  }

  int32_t Load(const std::u16string& text, int32_t* errorCode, std::u16string& reason) override {
    reason.clear();
    if (errorCode) *errorCode = 0;
    // The old content leaves the tree but stays alive: handles to it remain valid.
    for (xmlNodePtr child = doc_->children; child;) {
      xmlNodePtr next = child->next;
      xmlUnlinkNode(child);
      detached_.push_back(child);
      child = next;
    }
    // The limit counts UTF-16 units, as text.size() does.
    if (text.size() > kMaxXmlTextCharacters) {
      if (errorCode) *errorCode = kInvalidArgument;
      reason = u"The text is longer than " + Utf8ToUtf16(std::to_string(kMaxXmlTextCharacters)) +
               u" characters.";
      return kInvalidArgument;
    }
    xmlDocPtr parsed = nullptr;
    const int32_t code = Parse(Utf16ToUtf8(text), &parsed, reason);
    if (code != kXmlOk) {
      // errorCode gets the parser-level code, while the return value is always kXmlFailed.
      if (errorCode) *errorCode = code;
      return kXmlFailed;
    }
    // Adopted into the one document this object keeps, so nodes of both meet freely.
    for (xmlNodePtr child = parsed->children; child;) {
      xmlNodePtr next = child->next;
      xmlUnlinkNode(child);
      // Rewrites the document pointer in the whole subtree, so the doc_ checks of the other
      // methods accept these nodes.
      xmlSetTreeDoc(child, doc_);
      Link(reinterpret_cast<xmlNodePtr>(doc_), child);
      child = next;
    }
    // Only the empty document shell is freed, since its children have moved out.
    xmlFreeDoc(parsed);
    return kXmlOk;
  }

  std::unique_ptr<XmlNode> SelectSingleNode(XmlNode& start, const char16_t* xpath,
                                            int32_t* result) override {
    // A fresh context for each call, with the stored prefixes registered on it.
    xmlXPathContextPtr context = xmlXPathNewContext(doc_);
    if (!context) {
      Report(result, kOutOfMemory);
      return nullptr;
    }
    context->node = Get(start);
    context->error = IgnoreError;
    for (const auto& [prefix, uri] : prefixes_)
      xmlXPathRegisterNs(context, Chars(prefix), Chars(uri));
    xmlXPathObjectPtr found = xmlXPathEvalExpression(Chars(Narrow(xpath)), context);
    std::unique_ptr<XmlNode> node;
    // Results that are not node sets, such as those of count() or string(), give kXmlFailed.
    if (!found || found->type != XPATH_NODESET) {
      Report(result, kXmlFailed);
    } else if (!found->nodesetval || found->nodesetval->nodeNr == 0) {
      Report(result, kXmlNoNode);
    } else {
      // Sorted into document order, so "//item" matching three elements returns the earliest one.
      xmlXPathNodeSetSort(found->nodesetval);
      xmlNodePtr first = found->nodesetval->nodeTab[0];
      // Namespace nodes are copies that die with the result; they have no DOM node to give.
      if (first->type == XML_NAMESPACE_DECL) {
        Report(result, kXmlFailed);
      } else {
        node = Handle(first, result);
      }
    }
    // The returned handle points at a tree node, which outlives the freed result.
    xmlXPathFreeObject(found);
    xmlXPathFreeContext(context);
    return node;
  }

  std::unique_ptr<XmlNode> FirstChild(XmlNode& node, int32_t* result) override {
    xmlNodePtr parent = Get(node);
    // An attribute's first child is its text node. Text, comments and other nodes give kXmlNoNode.
    const bool hasChildren = parent->type == XML_ELEMENT_NODE || parent->type == XML_ATTRIBUTE_NODE;
    return Handle(hasChildren ? parent->children : nullptr, result);
  }

  // Always kXmlOk, with the value chosen by node kind.
  int32_t NodeValue(XmlNode& node, std::u16string& value) override {
    xmlNodePtr from = Get(node);
    switch (from->type) {
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
      case XML_COMMENT_NODE:
      case XML_PI_NODE:
        value = Wide(from->content);
        break;
      case XML_ATTRIBUTE_NODE:
        value = AttributeValue(reinterpret_cast<xmlAttrPtr>(from));
        break;
      default:
        // Elements have no value: an empty one, as MSXML's null value reads.
        value.clear();
    }
    return kXmlOk;
  }

  int32_t GetAttribute(XmlNode& element, const char16_t* name, std::u16string& value) override {
    value.clear();
    xmlNodePtr node = Get(element);
    if (node->type != XML_ELEMENT_NODE) return kNoInterface;
    // A null name is looked up as empty.
    const std::u16string key = name ? name : u"";
    for (xmlAttrPtr attribute = node->properties; attribute; attribute = attribute->next) {
      if (QualifiedName(attribute->name, attribute->ns) == key) {
        value = AttributeValue(attribute);
        return kXmlOk;
      }
    }
    return kXmlNoNode;
  }

 private:
  // Appends without xmlAddChild, which would merge adjacent texts and free the appended node.
  static void Link(xmlNodePtr parent, xmlNodePtr child) {
    // The child must already be unlinked; its former siblings' links are not touched here.
    child->parent = parent;
    child->next = nullptr;
    child->prev = parent->last;
    if (parent->last) {
      parent->last->next = child;
    } else {
      parent->children = child;
    }
    parent->last = child;
  }

  // Parses UTF-8 whatever the declaration says; the caller's text was UTF-16.
  static int32_t Parse(const std::string& bytes, xmlDocPtr* doc, std::u16string& reason) {
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (!context) return kOutOfMemory;
    // The handlers go on this context's SAX table, so other parses keep theirs.
    context->sax->internalSubset = OnDoctype;
    context->sax->serror = OnParseError;
    ParseState state;
    t_parse = &state;
    // NONET blocks network fetches, and IGNORE_ENC makes the "UTF-8" argument hold over any
    // declaration. NODICT stops names from being interned in the parsed document's dictionary,
    // which Load frees along with that document. NOERROR and NOWARNING stop default printing.
    constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NODICT | XML_PARSE_IGNORE_ENC |
                             XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    xmlDocPtr parsed = xmlCtxtReadMemory(context, bytes.data(), static_cast<int>(bytes.size()),
                                         nullptr, "UTF-8", kOptions);
    // Cleared before any freeing, so no later callback writes into state that is about to go.
    t_parse = nullptr;
    xmlFreeParserCtxt(context);
    // Checks both the callback flag and the document's subsets. Example: "<!DOCTYPE r><r/>" stops
    // at the DOCTYPE and is refused with kDtdProhibited.
    const bool refused = state.doctype || (parsed && (parsed->intSubset || parsed->extSubset));
    if (parsed && !refused && xmlDocGetRootElement(parsed)) {
      *doc = parsed;
      return kXmlOk;
    }
    xmlFreeDoc(parsed);
    if (refused) {
      reason = kDtdProhibited;
    } else {
      reason = Trimmed(state.message);
      // Used when the parse reported no error yet produced no root element.
      if (reason.empty()) reason = u"The document has no root element.";
    }
    return kXmlFailed;
  }

  xmlDocPtr doc_;
  // Nodes this object made or took out of the tree; those still outside it at the end are freed.
  std::vector<xmlNodePtr> detached_;
  // Prefix and URI pairs from SelectionNamespaces, registered on every XPath context.
  std::vector<std::pair<std::string, std::string>> prefixes_;
};

}  // namespace

bool XmlDom::Msxml6Available() {
  // Always true in this implementation.
  return true;
}

std::unique_ptr<XmlDom> XmlDom::Create(int32_t* result) {
  InitialiseLibxml();
  // An empty document; Load or SetDocumentElement gives it content.
  xmlDocPtr doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
  if (!doc) {
    Report(result, kOutOfMemory);
    return nullptr;
  }
  Report(result, kXmlOk);
  return std::make_unique<LibxmlDom>(doc);
}

}  // namespace korvex::platform
