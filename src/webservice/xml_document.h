// The XML document of the SOAP layer: create and configure a document, give it a root element,
// append elements with text and attributes, turn it into text, parse reply text, find a node by
// XPath and read a node's text or an attribute. Every failure is logged and reported as a plain
// status (0, or 0x8000); nothing is thrown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/xml_dom.h"

namespace korvex {

using XmlNodePtr = std::unique_ptr<platform::XmlNode>;

class XmlDocument {
 public:
  XmlDocument() = default;
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  static bool IsMsxml6Available();
  int32_t CreateDom();
  bool SetBoolProperty(const char16_t* name, bool value);
  bool SetStringProperty(const char16_t* name, const char16_t* value);

  int32_t AddRootNode(const char16_t* tag, const char16_t* ns);
  XmlNodePtr GetRootNode();
  // Appends a new element to `parent`, with the text when `value` is not null; hands it back
  // through `result` when that is not null.
  int32_t AddNode(XmlNodePtr* result, const char16_t* tag, const char16_t* value,
                  const char16_t* ns, platform::XmlNode* parent);
  int32_t AddAttribute(platform::XmlNode* element, const char16_t* name, const char16_t* value);
  // The XML text of the root element; empty with an Error line when there is none.
  bool XMLGetString(std::u16string& text);
  // Parses reply text (UTF-8 bytes).
  int32_t LoadXml(std::string_view text);
  XmlNodePtr FindNode(platform::XmlNode* start, const char16_t* xpath);
  // Copy the text into `buffer`, cut to `length` - 1 characters; `length` comes back as the
  // characters copied. The node is used up.
  int32_t GetValue(XmlNodePtr node, char16_t* buffer, std::size_t& length);
  int32_t GetAttribute(XmlNodePtr node, const char16_t* name, char16_t* buffer,
                       std::size_t& length);

  // The "soap:Body" element once the envelope is built.
  platform::XmlNode* body() const { return body_.get(); }
  void set_body(XmlNodePtr body) { body_ = std::move(body); }

 private:
  std::unique_ptr<platform::XmlDom> dom_;
  XmlNodePtr body_;
};

// Decodes reply bytes as the parser is handed them: one-, two- and three-byte UTF-8 sequences;
// any other byte, and a broken sequence, becomes U+0080. The first "utf-8" (exactly those
// bytes) becomes "utf-16", so that a declaration matches the UTF-16 text.
std::u16string DecodeReplyText(std::string_view text, bool* foundUtf8);

}  // namespace korvex
