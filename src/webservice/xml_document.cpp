/*
 * Wraps the platform XML DOM held in dom_, and CreateDom must succeed first: every other method
 * checks dom_ and logs a failure without it. Requests are built from the top down with
 * AddRootNode, AddNode and AddAttribute, then turned into text by XMLGetString. Replies go through
 * DecodeReplyText inside LoadXml, are searched with FindNode, and are read with GetValue or
 * GetAttribute into caller buffers through CopyOut. Each method catches std::exception and turns
 * it into a logged failure, so platform errors show up only as return values.
 */
#include "webservice/xml_document.h"

#include <exception>
#include <new>

#include "base/status_codes.h"
#include "base/text.h"
#include "logging/log.h"

namespace korvex {
namespace {

using platform::kXmlNoNode;
using platform::kXmlOk;

// Size of the stack buffer that a parse error's reason is cut into before it is logged.
constexpr std::size_t kReasonCapacity = 512;
// What an operation reports when it has no document to work on (its creation failed).
constexpr const char* kNoDocument = "no document";

// Reply text from its UTF-8 bytes, by the library's lenient rule.
void Decode(std::string_view text, std::u16string& out) {
  // The loop has no increment because Utf8ToWideAt moves `at` past the bytes it used. Each pass
  // adds one character, and an empty view adds none.
  for (std::size_t at = 0; at < text.size();)
    out.push_back(Utf8ToWideAt(text, at));
}

// A null buffer or zero length copies nothing and still succeeds with length 0. Otherwise length
// comes back as the number of characters copied: a 10-character value with length 4 gives 3.
int32_t CopyOut(const std::u16string& value, char16_t* buffer, std::size_t& length) {
  if (!buffer || length == 0) {
    length = 0;
    return kOk;
  }
  CopyCut(buffer, length, value);
  length = WideLength(buffer);
  return kOk;
}

}  // namespace

std::u16string DecodeReplyText(std::string_view text, bool* foundUtf8) {
  std::u16string out;
  out.reserve(text.size() + 12);
  const std::size_t utf8 = text.find("utf-8");
  if (foundUtf8) *foundUtf8 = utf8 != std::string_view::npos;
  if (utf8 == std::string_view::npos) {
    Decode(text, out);
    return out;
  }
  // Only the first "utf-8" is replaced, so a later one in the body stays as it is. The match is
  // plain ASCII, so splitting the decode there never cuts a multi-byte sequence.
  Decode(text.substr(0, utf8), out);
  out += u"utf-16";
  Decode(text.substr(utf8 + 5), out);
  return out;
}

bool XmlDocument::IsMsxml6Available() {
  // The function-local static probes the platform once per process; the language makes that first
  // initialization thread-safe. The version is logged only on that first call.
  static const bool available = [] {
    const bool six = platform::XmlDom::Msxml6Available();
    log::Info(u"Using MSXML %d", six ? 6 : 3);
    return six;
  }();
  return available;
}

int32_t XmlDocument::CreateDom() {
  try {
    // Only the first call anywhere probes and logs, and the value is not used here.
    IsMsxml6Available();
    int32_t result = kXmlOk;
    // The platform's result code is not checked; success depends only on whether a document came
    // back.
    dom_ = platform::XmlDom::Create(&result);
    return dom_ ? kOk : kFailure;
  } catch (const std::exception& e) {
    log::Error(u"exception creating DOM '%S'", e.what());
  }
  return kFailure;
}

bool XmlDocument::SetBoolProperty(const char16_t* name, bool value) {
  if (!dom_ || !name) return false;
  const int32_t result = dom_->SetBoolProperty(name, value);
  if (result != kXmlOk) log::Error(u"error setting bool property %s (hr=%d)", name, result);
  return result == kXmlOk;
}

bool XmlDocument::SetStringProperty(const char16_t* name, const char16_t* value) {
  if (!dom_ || !name) return false;
  const int32_t result = dom_->SetStringProperty(name, value ? value : u"");
  if (result != kXmlOk) log::Error(u"error setting string property %s (hr=%d)", name, result);
  return result == kXmlOk;
}

int32_t XmlDocument::AddRootNode(const char16_t* tag, const char16_t* ns) {
  const char16_t* tagText = tag ? tag : u"";
  try {
    if (!dom_) {
      log::Error(u"exception in rootNode '%s' : %S", tagText, kNoDocument);
      return kFailure;
    }
    int32_t result = kXmlOk;
    // An existing root is kept: a second call succeeds without checking its tag or replacing it.
    if (dom_->DocumentElement(&result)) return kOk;
    XmlNodePtr root = dom_->CreateElement(tagText, ns, &result);
    if (!root) {
      log::Error(u"Error creating rootnode: %s", tagText);
      return kFailure;
    }
    if (dom_->SetDocumentElement(*root) != kXmlOk) {
      log::Error(u"Error adding rootnode: %s", tagText);
      return kFailure;
    }
    return kOk;
  } catch (const std::exception& e) {
    log::Error(u"exception in rootNode '%s' : %S", tagText, e.what());
  }
  return kFailure;
}

XmlNodePtr XmlDocument::GetRootNode() {
  try {
    if (!dom_) {
      log::Error(u"exception getting document element from DOM '%S'", kNoDocument);
      return nullptr;
    }
    int32_t result = kXmlOk;
    XmlNodePtr root = dom_->DocumentElement(&result);
    if (!root) log::Info(u"Error finding root node (hr=%d)", result);
    return root;
  } catch (const std::exception& e) {
    log::Error(u"exception getting document element from DOM '%S'", e.what());
  }
  return nullptr;
}

int32_t XmlDocument::AddNode(XmlNodePtr* result, const char16_t* tag, const char16_t* value,
                             const char16_t* ns, platform::XmlNode* parent) {
  try {
    // Without a parent there is nowhere to attach the element; the log line says which of the two
    // was missing.
    if (!dom_ || !parent) {
      log::Error(u"exception adding node '%S'", dom_ ? "no parent" : kNoDocument);
      return kFailure;
    }
    int32_t code = kXmlOk;
    XmlNodePtr element = dom_->CreateElement(tag ? tag : u"", ns, &code);
    if (!element) {
      log::Error(u"Error creating XML node (hresult=%d)", code);
      return kFailure;
    }
    // The element is attached before its text is added, so a failed text step leaves an empty
    // element in the tree while the call reports failure.
    if ((code = dom_->AppendChild(*parent, *element)) != kXmlOk) {
      log::Error(u"Error appending XML node (hresult=%d)", code);
      return kFailure;
    }
    if (value && (code = dom_->AppendText(*element, value)) != kXmlOk) {
      log::Error(u"Error appending XML Text node (hresult=%d)", code);
      return kFailure;
    }
    // The caller's pointer is set only after every step has succeeded.
    if (result) *result = std::move(element);
    return kOk;
  } catch (const std::exception& e) {
    log::Error(u"exception adding node '%S'", e.what());
  }
  return kFailure;
}

int32_t XmlDocument::AddAttribute(platform::XmlNode* element, const char16_t* name,
                                  const char16_t* value) {
  const char16_t* nameText = name ? name : u"";
  try {
    if (!dom_ || !element) {
      log::Error(u"exception adding attribute '%s'", nameText);
      return kFailure;
    }
    const int32_t code = dom_->SetAttribute(*element, nameText, value ? value : u"");
    if (code != kXmlOk) {
      log::Error(u"Error (%d) adding attribute '%s' = %s", code, nameText, value ? value : u"");
      return kFailure;
    }
    return kOk;
  } catch (const std::exception&) {
    log::Error(u"exception adding attribute '%s'", nameText);
  }
  return kFailure;
}

bool XmlDocument::XMLGetString(std::u16string& text) {
  // Text is cleared here and on every failure path, so a caller never gets partial XML with a
  // false result.
  text.clear();
  try {
    if (!dom_) {
      log::Error(u"exception acquiring string from DOM '%S'", kNoDocument);
      return false;
    }
    int32_t code = kXmlOk;
    XmlNodePtr root = dom_->DocumentElement(&code);
    if (!root) {
      log::Error(u"XMLGetString: couldn't get root node (hr=%d)", code);
      return false;
    }
    if ((code = dom_->ElementXml(*root, text)) != kXmlOk) {
      log::Error(u"couldn't get xml from root node (hr=%d)", code);
      text.clear();
      return false;
    }
    return true;
  } catch (const std::bad_alloc&) {
    log::Error(u"Out of memory allocating %d bytes for string", int32_t{-1});
  } catch (const std::exception& e) {
    log::Error(u"exception acquiring string from DOM '%S'", e.what());
  }
  text.clear();
  return false;
}

int32_t XmlDocument::LoadXml(std::string_view text) {
  try {
    if (!dom_) {
      log::Error(u"exception loading DOM file '%S'", kNoDocument);
      return kFailure;
    }
    bool foundUtf8 = false;
    const std::u16string unicode = DecodeReplyText(text, &foundUtf8);
    if (!foundUtf8) log::Debug(u"Did not find utf-8 in unicode encoding");
    int32_t errorCode = 0;
    std::u16string reason;
    // The parser gets the UTF-16 text, whose declaration, if it had "utf-8", now says "utf-16".
    if (dom_->Load(unicode, &errorCode, reason) != kXmlOk) {
      char16_t cut[kReasonCapacity];
      CopyCut(cut, reason);
      log::Error(u"Loading DOM returned error(0X%X) '%s'", static_cast<uint32_t>(errorCode),
                 static_cast<const char16_t*>(cut));
      return kFailure;
    }
    return kOk;
  } catch (const std::bad_alloc&) {
    log::Error(u"unable to allocate %d bytes for XML text", static_cast<int32_t>(text.size()));
  } catch (const std::exception& e) {
    log::Error(u"exception loading DOM file '%S'", e.what());
  }
  return kFailure;
}

XmlNodePtr XmlDocument::FindNode(platform::XmlNode* start, const char16_t* xpath) {
  const char16_t* path = xpath ? xpath : u"";
  try {
    XmlNodePtr root;
    // A null start means the search begins at the root; root keeps that node alive until the
    // search ends.
    if (!start) {
      root = GetRootNode();
      start = root.get();
    }
    if (!start || !dom_) {
      log::Error(u"FindNode could not find root node (hr=%d)", int32_t{1});
      return nullptr;
    }
    int32_t code = kXmlOk;
    XmlNodePtr node = dom_->SelectSingleNode(*start, path, &code);
    if (!node) log::Info(u"Unable to extract Node '%s' (hr=%d)", path, code);
    return node;
  } catch (const std::exception&) {
    log::Error(u"exception selecting node '%s'", path);
  }
  return nullptr;
}

int32_t XmlDocument::GetValue(XmlNodePtr node, char16_t* buffer, std::size_t& length) {
  try {
    if (!dom_ || !node) {
      log::Error(u"exception getting node value '%S'", dom_ ? "no node" : kNoDocument);
      return kFailure;
    }
    int32_t code = kXmlOk;
    XmlNodePtr child = dom_->FirstChild(*node, &code);
    if (!child) {
      // An element with no child, such as <Status/>, reads as empty text and succeeds; any other
      // lookup error is a failure.
      if (code == kXmlNoNode) return CopyOut(u"", buffer, length);
      log::Error(u"Error finding child node in GetValue (hr=%d)", code);
      return kFailure;
    }
    std::u16string value;
    // Only the first child's value is taken.
    if ((code = dom_->NodeValue(*child, value)) != kXmlOk) {
      log::Error(u"Error getting node value (hr=%d)", code);
      return kFailure;
    }
    return CopyOut(value, buffer, length);
  } catch (const std::exception& e) {
    log::Error(u"exception getting node value '%S'", e.what());
  }
  return kFailure;
}

int32_t XmlDocument::GetAttribute(XmlNodePtr node, const char16_t* name, char16_t* buffer,
                                  std::size_t& length) {
  try {
    if (!dom_ || !node) {
      log::Error(u"exception getting attribute value '%S'", dom_ ? "no node" : kNoDocument);
      return kFailure;
    }
    std::u16string value;
    const int32_t code = dom_->GetAttribute(*node, name ? name : u"", value);
    // A missing attribute is not an error: it still goes through CopyOut and succeeds with
    // whatever value holds.
    if (code != kXmlOk && code != kXmlNoNode) {
      log::Error(u"Error getting attribute value (hr=%d)", code);
      return kFailure;
    }
    return CopyOut(value, buffer, length);
  } catch (const std::exception& e) {
    log::Error(u"exception getting attribute value '%S'", e.what());
  }
  return kFailure;
}

}  // namespace korvex
