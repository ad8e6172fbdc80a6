/*
 * Runs one SOAP call from start to finish. Execute asks ComposeRequest for the body to post; by
 * default it fills a RequestDom through the overridable LoadDom and turns that document's XML into
 * body text. The body is posted to the server that GetCallServerName picks for the product, with
 * the header that GetAction builds. The reply goes into a ResultsDom set to the call's namespace
 * and is checked for a fault, then for a status when GetStatusTag gives a tag. Only a reply that
 * passes both checks reaches HandleResults. Arguments keep the order they were added in and are
 * read back by index.
 */
#include "webservice/soap_function.h"

#include <memory>
#include <string>

#include "base/checked_format.h"
#include "base/status_codes.h"
#include "base/text.h"
#include "config/connection_settings.h"
#include "logging/log.h"
#include "webservice/http_post.h"
#include "webservice/service_constants.h"
#include "webservice/soap_documents.h"

namespace korvex {

// A null name or namespace becomes empty, which later makes GetAction return null; path is kept as
// a raw pointer, so its text must stay valid until Execute posts.
SoapFunction::SoapFunction(const char16_t* functionName, const char16_t* ns, const char16_t* path,
                           int32_t product)
    : functionName_(functionName ? functionName : u""),
      namespace_(ns ? ns : u""),
      product_(product),
      path_(path) {}

const char16_t* SoapFunction::GetFunctionName() {
  return functionName_.c_str();
}

const char16_t* SoapFunction::GetNamespace() {
  return namespace_.c_str();
}

int32_t SoapFunction::GetArgumentCount() {
  return static_cast<int32_t>(arguments_.size());
}

int32_t SoapFunction::GetArgument(std::u16string& name, std::u16string& value, int32_t index) {
  // Bad indexes fail and leave name and value untouched; with two arguments, index 2 fails.
  if (index < 0 || static_cast<std::size_t>(index) >= arguments_.size()) return kFailure;
  name = arguments_[static_cast<std::size_t>(index)].first;
  value = arguments_[static_cast<std::size_t>(index)].second;
  return kOk;
}

int32_t SoapFunction::LoadDom(RequestDom& request) {
  log::Trace(u"Loading Dom for %s", functionName_);
  return request.LoadFunction(*this);
}

int32_t SoapFunction::HandleResults(ResultsDom&) {
  return kOk;
}

const char16_t* SoapFunction::GetStatusTag() {
  return u"Status";
}

const char16_t* SoapFunction::GetMessageTag() {
  return u"Message";
}

std::u16string SoapFunction::GetCallServerName() {
  return GetServerName(product_);
}

// The header is built once and cached in action_. For example, namespace "urn:x/" and name
// "Upload" give SOAPAction:"urn:x/Upload", joined with no separator.
const char16_t* SoapFunction::GetAction() {
  if (!action_.empty()) {
    log::Trace(u"Using canned action string '%s'", action_);
    return action_.c_str();
  }
  if (namespace_.empty() || functionName_.empty()) {
    log::Debug(u"Trying to get SOAP action before namespace and function name are set");
    return nullptr;
  }
  action_ = u"SOAPAction:\"" + namespace_ + functionName_ + u"\"";
  log::Trace(u"Created action string '%s'", action_);
  return action_.c_str();
}

void SoapFunction::AddArgument(const char16_t* name, const char16_t* value) {
  arguments_.emplace_back(name ? name : u"", value ? value : u"");
}

int32_t SoapFunction::ComposeRequest(std::string& body) {
  std::u16string text;
  RequestDom request;
  if (LoadDom(request) != kOk) {
    log::Error(u"Failure loading SOAP function into DOM");
    return kFailure;
  }
  if (!request.GetXml(text)) {
    // Posting needs a text: without one the call ends here.
    log::Warning(u"Nothing to send to server in Execute");
    return kFailure;
  }
  body = RequestBodyText(text);
  return kOk;
}

int32_t SoapFunction::Execute() {
  std::string body;
  log::Trace(u"Executing Soap Function");
  if (const int32_t composed = ComposeRequest(body); composed != kOk) return composed;
  log::Trace(u"Executing Soap Function; Extracted XML");
  const std::u16string server = GetCallServerName();
  // An empty server name stops the call before anything is posted.
  if (server.empty()) {
    log::Fatal(u"No server name; aborting send");
    return kNoServerName;
  }
  std::string reply;
  const int32_t posted = PostData(reply, server.c_str(), path_, body, GetAction(), product_);
  log::Trace(u"Executing Soap Function; Data posted, returned %d", posted);
  if (posted != kOk) return posted;

  ResultsDom results;
  results.Load(reply);
  results.SetNamespace(namespace_.c_str());
  std::u16string fault;
  if (results.GetFault(fault) == kOk) {
    log::Fatal(u"Soap Exception calling %s(): '%s'", functionName_, fault);
    return kSoapFault;
  }
  // A subclass that returns a null status tag skips this check and goes straight to HandleResults.
  if (const char16_t* statusTag = GetStatusTag()) {
    std::u16string message;
    const int32_t status = results.GetStatus(&message, statusTag, GetMessageTag());
    log::Info(u"%s() returned %d", functionName_, status);
    if (status != kOk) {
      log::Debug(u"%s() returned error %d msg='%s'", functionName_, status, message);
      return status;
    }
  }
  // HandleResults' own result is ignored, so Execute reports success once the fault and status
  // checks pass.
  HandleResults(results);
  return kOk;
}

}  // namespace korvex
