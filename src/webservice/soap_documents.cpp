/*
 * Builds SOAP request documents and queries reply documents. RequestDom makes the envelope and
 * body on first need, then adds the method element and one child element per argument, all in the
 * call's namespace. ResultsDom parses a reply and answers XPath queries, declaring the soap prefix
 * and a kva prefix for its current namespace before each lookup. The value getters empty the
 * caller's buffer first, so a failed lookup leaves an empty string.
 */
#include "webservice/soap_documents.h"

#include <cstdint>

#include "base/checked_format.h"
#include "base/integer_text.h"
#include "base/status_codes.h"
#include "base/text.h"
#include "logging/log.h"
#include "util/local_log_handler.h"
#include "webservice/service_constants.h"
#include "webservice/soap_function.h"

namespace korvex {
namespace {

constexpr std::size_t kStatusCapacity = 50;
constexpr std::size_t kMessageCapacity = 2048;
constexpr std::size_t kXPathCapacity = 1024;

void Print(const std::u16string& text) {
  WriteToConsole(false, (text + u"\n").c_str());
}

}  // namespace

// Only the value is kept, so GetStatus checks the first character to tell a real "0" from text
// that did not read.
int32_t ParseStatusNumber(std::u16string_view text) {
  return ReadInteger<int32_t>(text, IntegerBase::Automatic).value;
}

RequestDom::RequestDom() {
  document_.CreateDom();
}

int32_t RequestDom::AddSoapBody() {
  // Once the body exists the call does nothing, so repeated calls reuse the same envelope.
  if (document_.body()) return kOk;
  const int32_t root = document_.AddRootNode(u"soap:Envelope", kSoapEnvelopeNamespace);
  if (root != kOk) return root;
  XmlNodePtr envelope = document_.GetRootNode();
  XmlNodePtr body;
  const int32_t added =
      document_.AddNode(&body, u"soap:Body", nullptr, kSoapEnvelopeNamespace, envelope.get());
  if (added != kOk) {
    log::Error(u"Error adding SOAP body tag='%s', namespace='%s'", u"soap:Body",
               kSoapEnvelopeNamespace);
    return added;
  }
  document_.set_body(std::move(body));
  return kOk;
}

int32_t RequestDom::AddFunction(ISoapFunction& call, XmlNodePtr* function) {
  const int32_t body = AddSoapBody();
  if (body != kOk) return body;
  // The method element is named after the call, in the call's namespace, under the body; for
  // example, SF_GetURL gives a GetURL element.
  const int32_t added = document_.AddNode(function, call.GetFunctionName(), nullptr,
                                          call.GetNamespace(), document_.body());
  if (added != kOk) {
    log::Error(u"Error adding function node tag='%s', namespace='%s'", call.GetFunctionName(),
               call.GetNamespace());
  }
  return added;
}

int32_t RequestDom::LoadFunction(ISoapFunction& call) {
  XmlNodePtr function;
  const int32_t added = AddFunction(call, &function);
  if (added != kOk) return added;
  // Arguments are added in index order as text elements. The first failure returns with the
  // document holding only the elements added so far.
  for (int32_t index = 0; index < call.GetArgumentCount(); ++index) {
    std::u16string name;
    std::u16string value;
    call.GetArgument(name, value, index);
    const int32_t argument = document_.AddNode(nullptr, name.c_str(), value.c_str(),
                                               call.GetNamespace(), function.get());
    if (argument != kOk) {
      log::Error(u"Error adding argument node tag='%s', value='%s', namespace='%s'", name, value,
                 call.GetNamespace());
      return argument;
    }
  }
  return kOk;
}

bool RequestDom::GetXml(std::u16string& text) {
  return document_.XMLGetString(text);
}

void RequestDom::PrintXml() {
  std::u16string text;
  if (GetXml(text)) Print(text);
}

// Lookups use the service namespace until SetNamespace changes it; a null namespace becomes empty.
ResultsDom::ResultsDom() : namespace_(kServiceNamespace) {
  document_.CreateDom();
}

int32_t ResultsDom::Load(std::string_view reply) {
  return document_.LoadXml(reply);
}

bool ResultsDom::GetXml(std::u16string& text) {
  return document_.XMLGetString(text);
}

void ResultsDom::PrintXml() {
  std::u16string text;
  if (GetXml(text)) Print(text);
}

void ResultsDom::SetNamespace(const char16_t* ns) {
  namespace_ = ns ? ns : u"";
}

XmlNodePtr ResultsDom::Find(platform::XmlNode* start, const char16_t* xpath) {
  // The declarations are rebuilt on every lookup, so a namespace changed by SetNamespace applies
  // to the next query.
  const std::u16string declarations = u"xmlns:soap='" + std::u16string(kSoapEnvelopeNamespace) +
                                      u"' xmlns:kva='" + namespace_ + u"'";
  document_.SetStringProperty(u"SelectionNamespaces", declarations.c_str());
  return document_.FindNode(start, xpath);
}

XmlNodePtr ResultsDom::FindTag(const char16_t* tag) {
  char16_t path[kXPathCapacity];
  // A tag becomes an XPath for its first match anywhere in the document; for example, "URL" gives
  // "//kva:URL".
  FormatTo(path, kXPathCapacity, u"//kva:%s", tag ? tag : u"");
  return Find(nullptr, path);
}

int32_t ResultsDom::GetValue(char16_t* buffer, std::size_t capacity, const char16_t* tag) {
  // The buffer is emptied first, so a missing node gives kFailure with an empty string. `length`
  // starts at the full capacity.
  if (buffer && capacity > 0) buffer[0] = u'\0';
  XmlNodePtr node = FindTag(tag);
  if (!node) return kFailure;
  std::size_t length = capacity;
  const int32_t result = document_.GetValue(std::move(node), buffer, length);
  if (result != kOk) log::Error(u"Unable to extract node value (error=%d)", result);
  return result;
}

int32_t ResultsDom::GetAttributeValue(char16_t* buffer, std::size_t capacity, const char16_t* tag,
                                      const char16_t* attribute) {
  if (buffer && capacity > 0) buffer[0] = u'\0';
  XmlNodePtr node = FindTag(tag);
  if (!node) return kFailure;
  std::size_t length = capacity;
  const int32_t result = document_.GetAttribute(std::move(node), attribute, buffer, length);
  if (result != kOk) log::Error(u"Unable to extract node attribute value (error=%d)", result);
  return result;
}

int32_t ResultsDom::GetValueAt(platform::XmlNode* start, char16_t* buffer, std::size_t capacity,
                               const char16_t* xpath) {
  if (buffer && capacity > 0) buffer[0] = u'\0';
  XmlNodePtr node = Find(start, xpath);
  if (!node) return kFailure;
  std::size_t length = capacity;
  const int32_t result = document_.GetValue(std::move(node), buffer, length);
  if (result != kOk) log::Error(u"Unable to extract node value (error=%d)", result);
  return result;
}

int32_t ResultsDom::GetStatus(std::u16string* message, const char16_t* statusTag,
                              const char16_t* messageTag) {
  char16_t status[kStatusCapacity];
  const int32_t found = GetValue(status, kStatusCapacity, statusTag);
  if (found != kOk) {
    log::Info(u"No status node found");
    return found;
  }
  // A 0 from text that does not start with '0' counts as unreadable. "abc" and " 0" both become
  // kFailure, while "0" stays 0 and "-5" gives -5.
  int32_t value = ParseStatusNumber(status);
  if (value == 0 && status[0] != u'0') {
    log::Error(u"bad value in status string (string='%s')", static_cast<const char16_t*>(status));
    value = kFailure;
  }
  // The message is appended to what the caller's string already holds. A missing message element
  // is only logged, and the status is kept.
  if (!message) return value;
  std::u16string text(kMessageCapacity, u'\0');
  if (GetValue(text.data(), kMessageCapacity, messageTag) != kOk) {
    log::Info(u"No Status Message node found");
  } else {
    *message += text.c_str();
  }
  return value;
}

// Returns kOk when the reply holds a fault, with its faultstring appended to `message`. Returns
// kFailure when there is no fault, or the extraction error when the fault has no readable
// faultstring.
int32_t ResultsDom::GetFault(std::u16string& message) {
  XmlNodePtr fault = Find(nullptr, u"//soap:Fault");
  if (!fault) {
    log::Info(u"No soap fault found");
    return kFailure;
  }
  std::u16string text(kMessageCapacity, u'\0');
  // faultstring is matched without a prefix, anywhere in the document.
  const int32_t result = GetValueAt(nullptr, text.data(), kMessageCapacity, u"//faultstring");
  if (result != kOk) {
    log::Error(u"Unable to extract exception string (error=%d)", result);
    return result;
  }
  message += text.c_str();
  return kOk;
}

}  // namespace korvex
