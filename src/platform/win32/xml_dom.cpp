/*
 * Implements XmlDom on Windows over an MSXML DOM document reached through COM. Create builds one
 * document (the 6.0 class when the probe succeeds, else the 3.0 class), sets its parsing and
 * selection properties, and hands the single owned IXMLDOMDocument2 reference to MsxmlDom. Every
 * node handed out is a ComNode owning one IXMLDOMNode reference, and Get casts any XmlNode back to
 * that type. Handle turns each node-returning call's pointer and HRESULT into a node or a result
 * code. ElementXml does not use MSXML's own serialisation: Snapshot copies the subtree into an
 * XmlTextNode tree that WriteXmlText renders, and Load refuses oversized text and any DOCTYPE
 * before loadXML sees it.
 */
#include "platform/xml_dom.h"

#include <windows.h>
// COM and MSXML need windows.h first.
#include <msxml2.h>
#include <ole2.h>
#include <oleauto.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"
#include "base/xml_text.h"

namespace korvex::platform {
namespace {

// MinGW's import libraries lack these; the values are MSXML's own.
constexpr CLSID kClsidDomDocument60 = {
    0x88D96A05, 0xF192, 0x11D4, {0xA6, 0x5F, 0x00, 0x40, 0x96, 0x32, 0x51, 0xE5}};
// The class Create falls back to when Msxml6Available is false.
constexpr CLSID kClsidDomDocument30 = {
    0xF5078F32, 0xC551, 0x11D3, {0x89, 0xB9, 0x00, 0x00, 0xF8, 0x1F, 0xE2, 0x21}};
// Each created document is queried for this interface; MsxmlDom holds the document only through
// it.
constexpr IID kIidXmlDomDocument2 = {
    0x2933BF95, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
// Asked for by QueryElement, since attribute calls and putref_documentElement need a node's
// element interface.
constexpr IID kIidXmlDomElement = {
    0x2933BF86, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
// Turns the document element back into a plain node reference for Handle.
constexpr IID kIidXmlDomNode = {
    0x2933BF80, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};

// Class context for CoCreateInstance; the static_assert ties the literal to the header's
// CLSCTX_ALL, so a mismatch fails to compile.
constexpr DWORD kClassContextAll = 0x17;
static_assert(kClassContextAll == CLSCTX_ALL);

// The reason Load gives when DeclaresDoctype refuses a text, in place of any parser message.
constexpr char16_t kDtdProhibited[] = u"DTD is prohibited.";

// Writes a code only when the caller gave a place for it, so every node-returning method accepts a
// null result pointer.
void Report(int32_t* result, HRESULT code) {
  if (result) *result = static_cast<int32_t>(code);
}

// One owned reference.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  // Adopts the pointer without AddRef: the caller's reference becomes this one's.
  explicit ComRef(T* pointer) : pointer_(pointer) {}
  ~ComRef() {
    if (pointer_) pointer_->Release();
  }
  // Copying is removed because two copies would each Release the same single reference.
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;

  T* get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  // out and out_void hand the slot to a COM getter without releasing what it holds; every use here
  // is on an empty ComRef, so nothing leaks.
  T** out() { return &pointer_; }
  void** out_void() { return reinterpret_cast<void**>(&pointer_); }
  // Gives up ownership without Release; Create uses it to pass the document's reference to
  // MsxmlDom.
  T* release() { return std::exchange(pointer_, nullptr); }
  // Releases the held reference and adopts the new one without AddRef; Snapshot and Contains step
  // along siblings and parents with it, each getter having already added a reference.
  void reset(T* pointer) {
    if (pointer_) pointer_->Release();
    pointer_ = pointer;
  }

 private:
  T* pointer_ = nullptr;
};

// Owns one BSTR; SysFreeString accepts null, so a default or failed one needs no check in the
// destructor.
class Bstr {
 public:
  Bstr() = default;
  // Copies by length, so embedded nulls survive; even an empty or null-backed view yields a
  // non-null zero-length BSTR, so a null value_ means the allocation failed.
  explicit Bstr(std::u16string_view text)
      : value_(::SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                                   static_cast<UINT>(text.size()))) {}
  ~Bstr() { ::SysFreeString(value_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;

  BSTR get() const { return value_; }
  // For getters that allocate a BSTR; each use is on an empty Bstr.
  BSTR* out() { return &value_; }
  // Uses SysStringLen rather than a scan for a terminator, so the whole stored length comes back;
  // a null BSTR reads as empty.
  std::u16string Text() const {
    return value_
               ? std::u16string(reinterpret_cast<const char16_t*>(value_), ::SysStringLen(value_))
               : std::u16string();
  }

 private:
  BSTR value_ = nullptr;
};

// Owns one VARIANT: VariantInit leaves it VT_EMPTY and VariantClear frees whatever it holds, a
// BSTR included.
class Variant {
 public:
  Variant() { ::VariantInit(&value_); }
  ~Variant() { ::VariantClear(&value_); }
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;

  // Fills a fresh Variant with a copy of the text; vt is set only after the allocation succeeds,
  // so on E_OUTOFMEMORY the Variant stays VT_EMPTY and frees nothing. A null view gives an empty
  // string, not a null variant.
  static HRESULT Text(std::u16string_view text, Variant& out) {
    out.value_.bstrVal = ::SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                                             static_cast<UINT>(text.size()));
    if (!out.value_.bstrVal) return E_OUTOFMEMORY;
    out.value_.vt = VT_BSTR;
    return S_OK;
  }
  // SetBool and SetInt overwrite vt without clearing, and each caller uses them on a fresh Variant
  // that holds no BSTR.
  void SetBool(bool value) {
    value_.vt = VT_BOOL;
    value_.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  }
  void SetInt(LONG value) {
    value_.vt = VT_I4;
    value_.lVal = value;
  }

  VARIANT& get() { return value_; }
  // For getters that write a VARIANT; used only on fresh ones.
  VARIANT* out() { return &value_; }
  // VT_EMPTY counts as null too, so a getter that left the Variant untouched reads as absent.
  bool IsNull() const { return value_.vt == VT_NULL || value_.vt == VT_EMPTY; }
  // The value as text: null as empty, other types converted.
  HRESULT ToText(std::u16string& text) {
    text.clear();
    if (IsNull()) return S_OK;
    if (value_.vt != VT_BSTR) {
      // Converts in place, so afterwards the Variant owns a BSTR that its destructor frees; e.g. a
      // VT_I4 holding 7 becomes the text "7".
      const HRESULT hr = ::VariantChangeType(&value_, &value_, 0, VT_BSTR);
      if (FAILED(hr)) return hr;
    }
    // A VT_BSTR may hold a null pointer, which stands for an empty string.
    if (value_.bstrVal) {
      text.assign(reinterpret_cast<const char16_t*>(value_.bstrVal),
                  ::SysStringLen(value_.bstrVal));
    }
    return S_OK;
  }

 private:
  VARIANT value_;
};

// Lets callers pass null C strings: null becomes an empty view, which Bstr turns into an empty
// BSTR.
std::u16string_view View(const char16_t* text) {
  return text ? std::u16string_view(text) : std::u16string_view();
}

// The only XmlNode type this file creates, which Get's unchecked static_cast relies on.
class ComNode final : public XmlNode {
 public:
  // Takes over one reference.
  explicit ComNode(IXMLDOMNode* node) : node_(node) {}
  // Releases without a null check; Handle, the only place that builds one, returns before
  // construction when the pointer is null.
  ~ComNode() override { node_->Release(); }
  IXMLDOMNode* get() const { return node_; }

 private:
  IXMLDOMNode* node_;
};

IXMLDOMNode* Get(XmlNode& node) {
  return static_cast<ComNode&>(node).get();
}

// Takes over the reference in node on every path: released on failure, handed to a ComNode on
// success. A success code with a null node becomes kXmlNoNode and a null result.
std::unique_ptr<XmlNode> Handle(IXMLDOMNode* node, HRESULT hr, int32_t* result) {
  if (FAILED(hr)) {
    // Ownership has passed to this function, so a pointer a failing call still set is released
    // here.
    if (node) node->Release();
    Report(result, hr);
    return nullptr;
  }
  if (!node) {
    Report(result, kXmlNoNode);
    return nullptr;
  }
  Report(result, kXmlOk);
  return std::make_unique<ComNode>(node);
}

// Reads nodeValue through a Variant, so an element or any other node whose value is null gives
// empty text rather than an error.
HRESULT NodeText(IXMLDOMNode* node, std::u16string& text) {
  Variant value;
  const HRESULT hr = node->get_nodeValue(value.out());
  if (FAILED(hr)) return hr;
  return value.ToText(text);
}

// setProperty takes its name as a BSTR; a failed name allocation reports E_OUTOFMEMORY without
// calling the document.
HRESULT SetProperty(IXMLDOMDocument2* doc, const char16_t* name, Variant& value) {
  Bstr key(View(name));
  if (!key.get()) return E_OUTOFMEMORY;
  return doc->setProperty(key.get(), value.get());
}

HRESULT SetBool(IXMLDOMDocument2* doc, const char16_t* name, bool value) {
  Variant variant;
  variant.SetBool(value);
  return SetProperty(doc, name, variant);
}

// Whether the text declares a document type: one can only stand in the prolog, after the
// declaration, processing instructions, comments and white space.
bool DeclaresDoctype(std::u16string_view text) {
  // Skips one leading byte order mark before the prolog scan begins.
  std::size_t i = !text.empty() && text[0] == u'\xFEFF' ? 1 : 0;
  for (;;) {
    while (i < text.size() &&
           (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\r' || text[i] == u'\n')) {
      ++i;
    }
    const std::u16string_view rest = text.substr(i);
    std::u16string_view close;
    // Each instruction or comment is skipped whole by finding its closing text; anything else ends
    // the prolog and decides the answer.
    if (rest.starts_with(u"<?")) {
      close = u"?>";
    } else if (rest.starts_with(u"<!--")) {
      close = u"-->";
    } else {
      // Case-sensitive and only at the first position past the prolog: "<?xml
      // version='1.0'?>\n<!-- c -->\n<!DOCTYPE r>" skips two items and returns true, while "<r/>"
      // returns false at once.
      return rest.starts_with(u"<!DOCTYPE");
    }
    // Searching from two units past the opener keeps the '?' of "<?" from also closing it; an
    // instruction or comment with no closing text returns false and the text goes on to loadXML.
    const std::size_t end = text.find(close, i + 2);
    if (end == std::u16string_view::npos) return false;
    i = end + close.size();
  }
}

// A neutral copy of the subtree for the shared writer (util/xml_text.h). Wine's `xml` property
// indents and repeats declarations, and its attribute lists cannot hand out default-namespace
// declarations, so the text is written from the nodes' names and namespaces alone, by the same
// rules as the libxml2 side.
HRESULT Names(IXMLDOMNode* node, std::u16string& name, std::u16string& prefix,
              std::u16string& uri) {
  // The three getters run in order and stop at the first failure, yet all three texts are
  // assigned, so a failure leaves the names read so far and empty ones for the rest.
  Bstr qualified, prefixText, uriText;
  HRESULT hr = node->get_nodeName(qualified.out());
  if (SUCCEEDED(hr)) hr = node->get_prefix(prefixText.out());
  if (SUCCEEDED(hr)) hr = node->get_namespaceURI(uriText.out());
  name = qualified.Text();
  prefix = prefixText.Text();
  uri = uriText.Text();
  return hr;
}

// Copies an element's attributes other than namespace declarations, in the map's order; a node
// without an attribute map adds nothing and returns the getter's code.
HRESULT Attributes(IXMLDOMNode* node, std::vector<XmlTextNode::Attribute>& attributes) {
  ComRef<IXMLDOMNamedNodeMap> map;
  HRESULT hr = node->get_attributes(map.out());
  if (FAILED(hr) || !map) return hr;
  LONG count = 0;
  hr = map->get_length(&count);
  if (FAILED(hr)) return hr;
  for (LONG i = 0; i < count; ++i) {
    ComRef<IXMLDOMNode> item;
    // Wine fails on default-namespace declarations; declarations are not read from here.
    if (FAILED(map->get_item(i, item.out())) || !item) continue;
    XmlTextNode::Attribute attribute;
    hr = Names(item.get(), attribute.name, attribute.prefix, attribute.uri);
    if (FAILED(hr)) return hr;
    // Declarations are dropped by their qualified name, "xmlns" or "xmlns:p"; the text writer
    // works them out from each node's prefix and namespace instead.
    if (attribute.name == u"xmlns" || attribute.name.starts_with(u"xmlns:")) continue;
    hr = NodeText(item.get(), attribute.value);
    if (FAILED(hr)) return hr;
    attributes.push_back(std::move(attribute));
  }
  return S_OK;
}

// Copies the node and, for an element, its whole subtree depth first in child order. The first
// failure stops the copy and returns its code with out partly filled; node types outside the
// cases, such as a document node, give E_INVALIDARG.
HRESULT Snapshot(IXMLDOMNode* node, XmlTextNode& out) {
  using Kind = XmlTextNode::Kind;
  DOMNodeType type = NODE_INVALID;
  HRESULT hr = node->get_nodeType(&type);
  if (FAILED(hr)) return hr;
  switch (type) {
    case NODE_ELEMENT: {
      out.kind = Kind::Element;
      hr = Names(node, out.name, out.prefix, out.uri);
      if (SUCCEEDED(hr)) hr = Attributes(node, out.attributes);
      if (FAILED(hr)) return hr;
      ComRef<IXMLDOMNode> child;
      // Walks the children by firstChild and nextSibling; reset releases each child as the next
      // takes its place, so the loop holds one child reference at a time.
      hr = node->get_firstChild(child.out());
      if (FAILED(hr)) return hr;
      while (child) {
        XmlTextNode copy;
        hr = Snapshot(child.get(), copy);
        if (FAILED(hr)) return hr;
        out.children.push_back(std::move(copy));
        IXMLDOMNode* next = nullptr;
        hr = child->get_nextSibling(&next);
        if (FAILED(hr)) return hr;
        child.reset(next);
      }
      return S_OK;
    }
    case NODE_TEXT:
      out.kind = Kind::Text;
      return NodeText(node, out.text);
    case NODE_CDATA_SECTION:
      out.kind = Kind::CData;
      return NodeText(node, out.text);
    case NODE_COMMENT:
      out.kind = Kind::Comment;
      return NodeText(node, out.text);
    case NODE_PROCESSING_INSTRUCTION:
    // An entity reference keeps only its name; an instruction keeps its name and its value as
    // well.
    case NODE_ENTITY_REFERENCE: {
      out.kind = type == NODE_ENTITY_REFERENCE ? Kind::EntityReference : Kind::Instruction;
      Bstr name;
      hr = node->get_nodeName(name.out());
      if (FAILED(hr)) return hr;
      out.name = name.Text();
      return type == NODE_ENTITY_REFERENCE ? S_OK : NodeText(node, out.text);
    }
    default:
      return E_INVALIDARG;
  }
}

// QueryInterface fails for a node that is not an element, and that code is what callers return.
HRESULT QueryElement(IXMLDOMNode* node, ComRef<IXMLDOMElement>& element) {
  return node->QueryInterface(kIidXmlDomElement, element.out_void());
}

// Whether `node` is `ancestor` or lies inside it; COM identity is the IUnknown pointer.
bool Contains(IXMLDOMNode* ancestor, IXMLDOMNode* node) {
  // The ancestor's IUnknown pointer is the identity that every node on the way up is compared
  // with.
  ComRef<IUnknown> target;
  if (FAILED(ancestor->QueryInterface(IID_IUnknown, target.out_void()))) return false;
  // AddRef balances the reference current adopts, since the caller still owns node.
  node->AddRef();
  ComRef<IXMLDOMNode> current(node);
  // Climbs from node through parentNode; e.g. with a holding b holding c, Contains(a, c) checks c,
  // then b, then a and returns true.
  while (current) {
    ComRef<IUnknown> identity;
    if (SUCCEEDED(current->QueryInterface(IID_IUnknown, identity.out_void())) &&
        identity.get() == target.get()) {
      return true;
    }
    IXMLDOMNode* parent = nullptr;
    // A failed parent lookup counts as not contained, and reaching a node with no parent ends the
    // loop with false.
    if (FAILED(current->get_parentNode(&parent))) return false;
    current.reset(parent);
  }
  return false;
}

class MsxmlDom final : public XmlDom {
 public:
  explicit MsxmlDom(IXMLDOMDocument2* doc) : doc_(doc) {}

  int32_t SetBoolProperty(const char16_t* name, bool value) override {
    // A null name is refused before any BSTR is made; in SetStringProperty a null value becomes an
    // empty string.
    if (!name) return E_INVALIDARG;
    return SetBool(doc_.get(), name, value);
  }

  int32_t SetStringProperty(const char16_t* name, const char16_t* value) override {
    if (!name) return E_INVALIDARG;
    Variant text;
    HRESULT hr = Variant::Text(View(value), text);
    if (SUCCEEDED(hr)) hr = SetProperty(doc_.get(), name, text);
    return hr;
  }

  // The element interface from get_documentElement is converted to a node reference for Handle
  // while root releases its own. An empty document leaves node null with a success code, so Handle
  // reports kXmlNoNode.
  std::unique_ptr<XmlNode> DocumentElement(int32_t* result) override {
    ComRef<IXMLDOMElement> root;
    HRESULT hr = doc_->get_documentElement(root.out());
    IXMLDOMNode* node = nullptr;
    if (SUCCEEDED(hr) && root)
      hr = root->QueryInterface(kIidXmlDomNode, reinterpret_cast<void**>(&node));
    return Handle(node, hr, result);
  }

  std::unique_ptr<XmlNode> CreateElement(const char16_t* tag, const char16_t* ns,
                                         int32_t* result) override {
    // createNode takes the node type as a VARIANT; NODE_ELEMENT as VT_I4 asks for an element.
    Variant type;
    type.SetInt(NODE_ELEMENT);
    Bstr name(View(tag));
    Bstr uri(View(ns));
    // A null tag or ns still gives an empty BSTR, so this check catches only allocation failure.
    if (!name.get() || !uri.get()) {
      Report(result, E_OUTOFMEMORY);
      return nullptr;
    }
    IXMLDOMNode* node = nullptr;
    const HRESULT hr = doc_->createNode(type.get(), name.get(), uri.get(), &node);
    std::unique_ptr<XmlNode> element = Handle(node, hr, result);
    // Handle gives kXmlNoNode for a success without a node; creation must yield an element, so
    // that case becomes kXmlFailed.
    if (!element && SUCCEEDED(hr)) Report(result, kXmlFailed);
    return element;
  }

  int32_t SetDocumentElement(XmlNode& element) override {
    ComRef<IXMLDOMElement> root;
    // Only an element can become the document element; any other node fails the QueryInterface and
    // its code is returned.
    HRESULT hr = QueryElement(Get(element), root);
    if (SUCCEEDED(hr)) hr = doc_->putref_documentElement(root.get());
    return hr;
  }

  int32_t AppendChild(XmlNode& parent, XmlNode& child) override {
    // Wine accepts a node into its own subtree and then loops; refuse it first.
    if (Contains(Get(child), Get(parent))) return kXmlFailed;
    // The reference appendChild returns to the added node is not needed and is released by added.
    ComRef<IXMLDOMNode> added;
    return Get(parent)->appendChild(Get(child), added.out());
  }

  int32_t AppendText(XmlNode& element, const char16_t* text) override {
    Bstr value(View(text));
    if (!value.get()) return E_OUTOFMEMORY;
    ComRef<IXMLDOMText> node;
    // A null text gives an empty BSTR and so an empty text node.
    HRESULT hr = doc_->createTextNode(value.get(), node.out());
    if (FAILED(hr)) return hr;
    // A success without a node is reported as failure rather than appending null.
    if (!node) return kXmlFailed;
    ComRef<IXMLDOMNode> added;
    return Get(element)->appendChild(node.get(), added.out());
  }

  int32_t SetAttribute(XmlNode& element, const char16_t* name, const char16_t* value) override {
    ComRef<IXMLDOMElement> target;
    HRESULT hr = QueryElement(Get(element), target);
    if (FAILED(hr)) return hr;
    Bstr key(View(name));
    Variant text;
    hr = Variant::Text(View(value), text);
    if (FAILED(hr)) return hr;
    // The key's allocation is checked after the value is built; either failing gives
    // E_OUTOFMEMORY.
    if (!key.get()) return E_OUTOFMEMORY;
    return target->setAttribute(key.get(), text.get());
  }

  int32_t ElementXml(XmlNode& element, std::u16string& text) override {
    // Cleared first, and written only after the whole subtree was copied, so a failed snapshot
    // leaves the text empty.
    text.clear();
    XmlTextNode copy;
    const HRESULT hr = Snapshot(Get(element), copy);
    if (SUCCEEDED(hr)) WriteXmlText(copy, text);
    return hr;
  }

  int32_t Load(const std::u16string& text, int32_t* errorCode, std::u16string& reason) override {
    reason.clear();
    if (errorCode) *errorCode = 0;
    // The limit counts UTF-16 units; a refused text still empties the document and gives
    // E_INVALIDARG as result and errorCode, e.g. with the limit of 4,194,304 the reason reads "The
    // text is longer than 4194304 characters."
    if (text.size() > kMaxXmlTextCharacters) {
      Discard();
      if (errorCode) *errorCode = E_INVALIDARG;
      reason = u"The text is longer than " + Utf8ToUtf16(std::to_string(kMaxXmlTextCharacters)) +
               u" characters.";
      return E_INVALIDARG;
    }
    // MSXML honours "ProhibitDTD"; Wine ignores it, so the prolog is checked here as well.
    if (DeclaresDoctype(text)) {
      Discard();
      if (errorCode) *errorCode = kXmlFailed;
      reason = kDtdProhibited;
      return kXmlFailed;
    }
    Bstr source(text);
    if (!source.get()) return E_OUTOFMEMORY;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    HRESULT hr = doc_->loadXML(source.get(), &loaded);
    // A failing loadXML call, as opposed to a text that does not parse, gives its HRESULT as
    // result and errorCode with an empty reason.
    if (FAILED(hr)) {
      if (errorCode) *errorCode = hr;
      return hr;
    }
    // Success returns kXmlOk with errorCode 0 and an empty reason.
    if (loaded == VARIANT_TRUE) return kXmlOk;
    // The text did not parse: the parse error object supplies the code and a reason, trimmed of
    // trailing line breaks and blanks, and the result is kXmlFailed whatever the code.
    ComRef<IXMLDOMParseError> error;
    hr = doc_->get_parseError(error.out());
    if (SUCCEEDED(hr) && error) {
      LONG code = 0;
      Bstr why;
      if (SUCCEEDED(error->get_errorCode(&code)) && errorCode) *errorCode = code;
      if (SUCCEEDED(error->get_reason(why.out()))) reason = why.Text();
      while (!reason.empty() && (reason.back() == u'\r' || reason.back() == u'\n' ||
                                 reason.back() == u' ' || reason.back() == u'\t')) {
        reason.pop_back();
      }
    }
    return kXmlFailed;
  }

  std::unique_ptr<XmlNode> SelectSingleNode(XmlNode& start, const char16_t* xpath,
                                            int32_t* result) override {
    Bstr expression(View(xpath));
    if (!expression.get()) {
      Report(result, E_OUTOFMEMORY);
      return nullptr;
    }
    IXMLDOMNode* node = nullptr;
    // The expression is read in the document's selection language, which Create sets to XPath for
    // 3.0; a success without a node comes back from Handle as kXmlNoNode.
    const HRESULT hr = Get(start)->selectSingleNode(expression.get(), &node);
    return Handle(node, hr, result);
  }

  std::unique_ptr<XmlNode> FirstChild(XmlNode& node, int32_t* result) override {
    IXMLDOMNode* child = nullptr;
    const HRESULT hr = Get(node)->get_firstChild(&child);
    return Handle(child, hr, result);
  }

  int32_t NodeValue(XmlNode& node, std::u16string& value) override {
    value.clear();
    // An element's value is null: an empty text.
    const HRESULT hr = NodeText(Get(node), value);
    // Every success code becomes kXmlOk, so a node without a value is not told apart from empty
    // text.
    return FAILED(hr) ? hr : kXmlOk;
  }

  int32_t GetAttribute(XmlNode& element, const char16_t* name, std::u16string& value) override {
    value.clear();
    ComRef<IXMLDOMElement> target;
    HRESULT hr = QueryElement(Get(element), target);
    if (FAILED(hr)) return hr;
    Bstr key(View(name));
    if (!key.get()) return E_OUTOFMEMORY;
    Variant text;
    hr = target->getAttribute(key.get(), text.out());
    if (FAILED(hr)) return hr;
    // A missing attribute shows as S_FALSE or a null variant; either gives kXmlNoNode with an
    // empty value, while a present but empty attribute gives kXmlOk.
    if (hr == S_FALSE || text.IsNull()) return kXmlNoNode;
    hr = text.ToText(value);
    return FAILED(hr) ? hr : kXmlOk;
  }

 private:
  // A refused text empties the document as a failed parse does; loading nothing fails.
  void Discard() {
    // Loading an empty text fails, and that failure is what clears the document; its outcome is
    // ignored.
    Bstr nothing(u"");
    VARIANT_BOOL loaded = VARIANT_FALSE;
    if (nothing.get()) doc_->loadXML(nothing.get(), &loaded);
  }

  ComRef<IXMLDOMDocument2> doc_;
};

// Creates the class through IUnknown, runs it with OleRun, then asks for IXMLDOMDocument2; the
// first failure is returned and unknown releases its reference either way, so doc holds the only
// reference taken here.
HRESULT CreateDocument(const CLSID& clsid, ComRef<IXMLDOMDocument2>& doc) {
  ComRef<IUnknown> unknown;
  HRESULT hr =
      ::CoCreateInstance(clsid, nullptr, kClassContextAll, IID_IUnknown, unknown.out_void());
  if (SUCCEEDED(hr)) hr = ::OleRun(unknown.get());
  if (SUCCEEDED(hr)) hr = unknown->QueryInterface(kIidXmlDomDocument2, doc.out_void());
  return hr;
}

}  // namespace

bool XmlDom::Msxml6Available() {
  // The lambda runs once, on the first call, and the language makes that initialisation
  // thread-safe; the probe document is released at once.
  static const bool available = [] {
    ComRef<IXMLDOMDocument2> probe;
    return SUCCEEDED(CreateDocument(kClsidDomDocument60, probe));
  }();
  return available;
}

std::unique_ptr<XmlDom> XmlDom::Create(int32_t* result) {
  // The probe also decides the properties set below: NewParser and the hardening properties only
  // with 6.0, SelectionLanguage only with 3.0.
  const bool six = Msxml6Available();
  ComRef<IXMLDOMDocument2> doc;
  HRESULT hr = CreateDocument(six ? kClsidDomDocument60 : kClsidDomDocument30, doc);
  // Each required step runs only if every earlier one succeeded; the first failure's code is
  // reported and doc releases the document.
  if (SUCCEEDED(hr)) hr = doc->put_async(VARIANT_FALSE);
  if (SUCCEEDED(hr) && six) hr = SetBool(doc.get(), u"NewParser", true);
  // Replies are never parsed with DTDs.
  if (SUCCEEDED(hr)) hr = SetBool(doc.get(), u"ProhibitDTD", true);
  if (SUCCEEDED(hr)) hr = doc->put_validateOnParse(VARIANT_FALSE);
  if (SUCCEEDED(hr)) hr = doc->put_resolveExternals(VARIANT_FALSE);
  // Keeping whitespace-only text nodes lets Snapshot copy them, so the written text keeps the
  // parsed whitespace.
  if (SUCCEEDED(hr)) hr = doc->put_preserveWhiteSpace(VARIANT_TRUE);
  if (SUCCEEDED(hr) && !six) {
    // MSXML 3.0 selects with XSL patterns unless told otherwise.
    Variant language;
    hr = Variant::Text(u"XPath", language);
    if (SUCCEEDED(hr)) hr = SetProperty(doc.get(), u"SelectionLanguage", language);
  }
  if (FAILED(hr)) {
    Report(result, hr);
    return nullptr;
  }
  // These results are ignored; MaxElementDepth of 256 bounds how deeply a loaded document may
  // nest.
  if (six) {
    // Hardening only: a version without these keeps working.
    SetBool(doc.get(), u"AllowDocumentFunction", false);
    SetBool(doc.get(), u"AllowXsltScript", false);
    Variant depth;
    depth.SetInt(256);
    SetProperty(doc.get(), u"MaxElementDepth", depth);
  }
  Report(result, kXmlOk);
  // release passes the one reference to MsxmlDom, so doc's destructor does not release it.
  return std::make_unique<MsxmlDom>(doc.release());
}

}  // namespace korvex::platform
