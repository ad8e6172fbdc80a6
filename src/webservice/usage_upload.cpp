// The body of a usage-log upload: the method element, its one argument, one usage-list element
// ("lics") describing the list and one "rec" element per usage record.
#include <string>

#include "base/checked_format.h"
#include "base/status_codes.h"
#include "base/text.h"
#include "base/xml_text.h"
#include "logging/log.h"
#include "metering/time_text.h"
#include "metering/usage_record.h"
#include "webservice/service_constants.h"
#include "webservice/soap_documents.h"
#include "webservice/soap_function.h"

namespace korvex {
namespace {

constexpr std::size_t kNumberCapacity = 512;

// UploadTime's text in a caller's buffer: a request written as text holds two for every record.
std::u16string_view WriteUploadTime(int64_t time, bool fullTime,
                                    char16_t (&text)[kHeartbeatTimeTextCapacity]) {
  FormatUtcTimeText(time, text, kHeartbeatTimeTextCapacity);
  if (fullTime && IsCalendarTime(time)) AppendCut(text, u":00-00:00");
  return text;
}

}  // namespace

std::u16string UploadTime(int64_t time, bool fullTime) {
  char16_t text[kHeartbeatTimeTextCapacity];
  return std::u16string(WriteUploadTime(time, fullTime, text));
}

int32_t RequestDom::AddLicenses(ISoapFunction& call, const UsageRecord& record,
                                const char16_t* cTime, const char16_t* gDel, const char16_t* fStr,
                                const char16_t* country) {
  if (usageList_) return kOk;
  XmlNodePtr function;
  const int32_t added = AddFunction(call, &function);
  if (added != kOk) return added;
  if (call.GetArgumentCount() != 1) {
    log::Error(u"Should be only 1 tag when adding licenses (%d)", call.GetArgumentCount());
    return kFailure;
  }
  std::u16string name;
  std::u16string value;
  call.GetArgument(name, value, 0);
  XmlNodePtr argument;
  int32_t result = document_.AddNode(&argument, name.c_str(), value.c_str(), call.GetNamespace(),
                                     function.get());
  if (result != kOk) {
    log::Error(u"Error adding argument node tag='%s', value='%s', namespace='%s'", name, value,
               call.GetNamespace());
    return result;
  }
  XmlNodePtr list;
  result = document_.AddNode(&list, u"lics", nullptr, call.GetNamespace(), argument.get());
  if (result != kOk) {
    log::Error(u"Error adding argument node tag='%s', value=NULL, namespace='%s'", u"lics",
               call.GetNamespace());
    return result;
  }
  char16_t product[kNumberCapacity];
  FormatTo(product, kNumberCapacity, u"%d", record.productID);
  // A failed attribute is logged where it fails and does not stop the list.
  document_.AddAttribute(list.get(), u"lVer", u"1.0");
  document_.AddAttribute(list.get(), u"pID", product);
  document_.AddAttribute(list.get(), u"aKey", record.ActKey);
  document_.AddAttribute(list.get(), u"cTime", cTime);
  document_.AddAttribute(list.get(), u"gDel", gDel);
  document_.AddAttribute(list.get(), u"country", country);
  document_.AddAttribute(list.get(), u"fStr", fStr);
  usageList_ = std::move(list);
  return kOk;
}

int32_t RequestDom::AddRecord(ISoapFunction& call, const UsageRecord& record, bool fullTime) {
  XmlNodePtr element;
  const int32_t added = usageList_ ? document_.AddNode(&element, u"rec", nullptr,
                                                       call.GetNamespace(), usageList_.get())
                                   : kFailure;
  if (added != kOk) {
    log::Error(u"Error adding argument node tag='%s', namespace='%s'", u"rec", call.GetNamespace());
    return added;
  }
  const std::u16string start = UploadTime(record.startTime, fullTime);
  const std::u16string end = UploadTime(record.endTime, fullTime);
  document_.AddAttribute(element.get(), u"Ver", record.Version);
  document_.AddAttribute(element.get(), u"hID", record.hostname);
  document_.AddAttribute(element.get(), u"cSID", record.hostSID);
  document_.AddAttribute(element.get(), u"uID", record.userName);
  document_.AddAttribute(element.get(), u"uSID", record.userSID);
  document_.AddAttribute(element.get(), u"cAttrs", record.ClientAttributes);
  document_.AddAttribute(element.get(), u"sTime", start.c_str());
  document_.AddAttribute(element.get(), u"eTime", end.c_str());
  return kOk;
}

namespace {

void AppendAttribute(std::string_view name, std::u16string_view value, std::string& out) {
  out += ' ';
  out += name;
  out += "=\"";
  AppendXmlEscaped(value, true, out);
  out += '"';
}

void AppendTimeAttribute(std::string_view name, int64_t time, bool fullTime, std::string& out) {
  char16_t text[kHeartbeatTimeTextCapacity];
  AppendAttribute(name, WriteUploadTime(time, fullTime, text), out);
}

}  // namespace

void AppendUsageRecordText(const UsageRecord& record, std::string_view identity, bool fullTime,
                           std::string& out) {
  out += "<rec";
  AppendAttribute("Ver", record.Version, out);
  AppendAttribute("hID", record.hostname, out);
  AppendAttribute("cSID", record.hostSID, out);
  AppendAttribute("uID", record.userName, out);
  AppendAttribute("uSID", record.userSID, out);
  AppendAttribute("cAttrs", record.ClientAttributes, out);
  AppendTimeAttribute("sTime", record.startTime, fullTime, out);
  AppendTimeAttribute("eTime", record.endTime, fullTime, out);
  if (!identity.empty()) {
    out += " rID=\"";
    out += identity;  // hexadecimal digits: nothing to escape
    out += '"';
  }
  out += "/>";
}

std::string UsageRequestText(ISoapFunction& call, const UsageListHeader& header,
                             std::string_view records) {
  std::u16string name;
  std::u16string value;
  call.GetArgument(name, value, 0);
  char16_t product[kNumberCapacity];
  FormatTo(product, kNumberCapacity, u"%d", header.productID);
  const std::string function = RequestBodyText(call.GetFunctionName());
  const std::string argument = RequestBodyText(name);

  std::string out;
  out.reserve(records.size() + 1024);
  out += "<soap:Envelope";
  AppendAttribute("xmlns:soap", kSoapEnvelopeNamespace, out);
  out += "><soap:Body><";
  out += function;
  AppendAttribute("xmlns", call.GetNamespace(), out);
  out += "><";
  out += argument;
  out += '>';
  AppendXmlEscaped(value, false, out);
  out += "<lics";
  AppendAttribute("lVer", u"1.0", out);
  AppendAttribute("pID", product, out);
  AppendAttribute("aKey", header.actKey, out);
  AppendAttribute("cTime", header.cTime, out);
  AppendAttribute("gDel", header.gDel, out);
  AppendAttribute("country", header.country, out);
  AppendAttribute("fStr", header.fStr, out);
  if (records.empty()) {
    out += "/>";
  } else {
    out += '>';
    out += records;
    out += "</lics>";
  }
  out += "</";
  out += argument;
  out += "></";
  out += function;
  out += "></soap:Body></soap:Envelope>";
  return out;
}

}  // namespace korvex
