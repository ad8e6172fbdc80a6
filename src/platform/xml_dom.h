// An XML DOM with namespace-aware XPath: MSXML 6.0, else 3.0, through COM on Windows; libxml2
// elsewhere. Both produce the same text for the same tree, character for character (the text of
// an element as MSXML's `xml` property gives it: no declaration, no added white space,
// namespace declarations where a namespace is first used, empty elements as <tag/>), and both
// parse replies without DTDs, without entity expansion and without network or file access.
//
// Failures report a COM-style result code (HRESULT; on Linux the same codes for the same
// situations: E_FAIL 0x80004005, E_INVALIDARG 0x80070057, E_OUTOFMEMORY 0x8007000E, and S_FALSE
// 1 for "no such node"), so that the callers' messages read the same on both.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace korvex::platform {

inline constexpr int32_t kXmlOk = 0;
inline constexpr int32_t kXmlNoNode = 1;  // S_FALSE
inline constexpr int32_t kXmlFailed = static_cast<int32_t>(0x80004005);

// The most characters of reply text a document parses; a longer text fails to load.
inline constexpr std::size_t kMaxXmlTextCharacters = 4 * 1024 * 1024;

// A node of a document; valid while its document lives.
class XmlNode {
 public:
  virtual ~XmlNode() = default;
  XmlNode(const XmlNode&) = delete;
  XmlNode& operator=(const XmlNode&) = delete;

 protected:
  XmlNode() = default;
};

class XmlDom {
 public:
  // Whether MSXML 6.0 can be created (always true on Linux); probed once per process.
  static bool Msxml6Available();
  // A new, empty document: not asynchronous; with MSXML 6.0 "NewParser" on; "ProhibitDTD" on,
  // validateOnParse, resolveExternals off, preserveWhiteSpace on. Null with the code of the
  // failing call in *result. On Windows the calling thread must have COM initialised.
  static std::unique_ptr<XmlDom> Create(int32_t* result);

  virtual ~XmlDom() = default;
  XmlDom(const XmlDom&) = delete;
  XmlDom& operator=(const XmlDom&) = delete;

  // setProperty of a second-level property ("SelectionNamespaces", "NewParser", ...).
  virtual int32_t SetBoolProperty(const char16_t* name, bool value) = 0;
  virtual int32_t SetStringProperty(const char16_t* name, const char16_t* value) = 0;

  // The document element, or null with kXmlNoNode (none) or another code.
  virtual std::unique_ptr<XmlNode> DocumentElement(int32_t* result) = 0;
  // A new element in the namespace (may be null or empty), not yet in the tree.
  virtual std::unique_ptr<XmlNode> CreateElement(const char16_t* tag, const char16_t* ns,
                                                 int32_t* result) = 0;
  virtual int32_t SetDocumentElement(XmlNode& element) = 0;
  virtual int32_t AppendChild(XmlNode& parent, XmlNode& child) = 0;
  // Appends a text node (an empty text gives an empty text node).
  virtual int32_t AppendText(XmlNode& element, const char16_t* text) = 0;
  virtual int32_t SetAttribute(XmlNode& element, const char16_t* name, const char16_t* value) = 0;

  // The element's XML text.
  virtual int32_t ElementXml(XmlNode& element, std::u16string& text) = 0;

  // Parses the text as a whole document (loadXML). On failure the parse error's code and reason.
  virtual int32_t Load(const std::u16string& text, int32_t* errorCode, std::u16string& reason) = 0;

  // The first node the XPath selects from `start`, with the prefixes of "SelectionNamespaces";
  // null with kXmlNoNode when none does.
  virtual std::unique_ptr<XmlNode> SelectSingleNode(XmlNode& start, const char16_t* xpath,
                                                    int32_t* result) = 0;
  // The node's first child; null with kXmlNoNode when it has none.
  virtual std::unique_ptr<XmlNode> FirstChild(XmlNode& node, int32_t* result) = 0;
  // The node's value (the text of a text node).
  virtual int32_t NodeValue(XmlNode& node, std::u16string& value) = 0;
  // The attribute of an element; an element without it gives an empty text and kXmlNoNode.
  virtual int32_t GetAttribute(XmlNode& element, const char16_t* name,
                               std::u16string& value) = 0;

 protected:
  XmlDom() = default;
};

}  // namespace korvex::platform
