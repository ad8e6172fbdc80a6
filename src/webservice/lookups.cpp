/*
 * Two SOAP calls that look up values the server holds. SF_GetURL supplies its server name and
 * reads the URL out of the results it is handed. SF_GetServerSetting runs its whole exchange
 * itself in Run: it builds the request, posts it with the settings of product 0, and reads the
 * fault and the value from the reply.
 */
#include "webservice/lookups.h"

#include <tarnell/lookups.h>

#include <exception>
#include <string>

#include "base/status_codes.h"
#include "base/text.h"
#include "base/wide.h"
#include "config/connection_settings.h"
#include "logging/log.h"
#include "platform/com_scope.h"
#include "util/export_guard.h"
#include "webservice/http_post.h"
#include "webservice/service_constants.h"
#include "webservice/soap_documents.h"

namespace korvex {
namespace {

constexpr std::size_t kValueCapacity = 1024;

}  // namespace

// The server name is fetched here, once, so a later change of the settings does not reach this
// call.
SF_GetURL::SF_GetURL(const char16_t* urlKey, int32_t product)
    : SoapFunction(u"GetURL", kServiceNamespace, kSupportPathService),
      server_(GetServerName(product)) {
  AddArgument(u"urlKey", urlKey);
}

std::u16string SF_GetURL::GetCallServerName() {
  return server_;
}

int32_t SF_GetURL::HandleResults(ResultsDom& results) {
  log::Trace(u"Handling Results from User Info call");
  std::u16string value(kValueCapacity, u'\0');
  // Values are read into 1024 characters and kept up to the first NUL. A missing URL element gives
  // kFailure and leaves url_ unchanged.
  if (results.GetValue(value.data(), kValueCapacity, u"URL") != kOk) {
    log::Debug(u"Support Path URL missing");
    return kFailure;
  }
  url_ = value.c_str();
  log::Debug(u"Support Path URL '%s'", url_);
  return kOk;
}

SF_GetServerSetting::SF_GetServerSetting(const char16_t* siteKey, int32_t settingId)
    : SoapFunction(u"GetServerSetting", kServiceNamespace, kServerSettingService),
      settingId_(Utf8ToUtf16(std::to_string(settingId))) {
  AddArgument(u"siteActivationKey", siteKey);
  AddArgument(u"serverSettingId", settingId_.c_str());
}

int32_t SF_GetServerSetting::Run() {
  // The COM scope spans the whole run, including both documents.
  const platform::ComScope com;
  try {
    std::u16string text;
    {
      RequestDom request;
      if (request.LoadFunction(*this) != kOk || !request.GetXml(text)) return kFailure;
    }
    std::string reply;
    // Only the reply counts: a failed exchange leaves it empty.
    PostData(reply, GetServerName(0).c_str(), path(), RequestBodyText(text), GetAction(), 0);
    if (reply.empty()) {
      log::Error(u"No response received from the server-setting service");
      return kFailure;
    }
    ResultsDom results;
    results.Load(reply);
    std::u16string fault;
    if (results.GetFault(fault) == kOk) {
      log::Fatal(u"Soap Exception calling %s(): '%s'", GetFunctionName(), fault);
      return kFailure;
    }
    // A reply without a fault counts as success even with no value element; value_ then keeps what
    // it held before.
    std::u16string value(kValueCapacity, u'\0');
    if (results.GetValue(value.data(), kValueCapacity, u"GetServerSettingResult") == kOk) {
      value_ = value.c_str();
      log::Debug(u"Server returned: '%s'='%s'", settingId_, value_);
    }
    return kOk;
  } catch (const std::exception& e) {
    log::Error(u"exception in GetServerSetting: %S", e.what());
  }
  return kFailure;
}

}  // namespace korvex
