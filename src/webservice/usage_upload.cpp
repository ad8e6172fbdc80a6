// The body of a usage-log upload in the request document: the method element, its one argument,
// one usage-list element describing the list and one record element per usage record, with the
// protocol's names and times. The text form that the transmitter posts is the protocol's writer.
#include <string>

#include "base/status_codes.h"
#include "base/text.h"
#include "logging/log.h"
#include "metering/usage_record.h"
#include "protocol/request_writer.h"
#include "protocol/usage_protocol.h"
#include "protocol/wire_time.h"
#include "webservice/soap_documents.h"
#include "webservice/soap_function.h"

namespace korvex {
namespace {

// A record's time that has no calendar text is written as the protocol's invalid time and logged,
// as the record's own time texts are.
void CheckUploadTime(int64_t time) {
  if (!protocol::IsCalendarTime(time))
    log::Error(u"ERROR getting formatted time string '%I64d'", time);
}

protocol::RecordTexts TextsOf(const UsageRecord& record) {
  CheckUploadTime(record.startTime);
  CheckUploadTime(record.endTime);
  return {record.Version, record.hostname,         record.hostSID,   record.userName,
          record.userSID, record.ClientAttributes, record.startTime, record.endTime};
}

// A caller's text, where null stands for the empty one.
std::u16string_view View(const char16_t* text) {
  return text ? std::u16string_view(text) : std::u16string_view();
}

std::u16string Wide(std::string_view ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

}  // namespace

std::u16string UploadTime(int64_t time, bool fullTime) {
  CheckUploadTime(time);
  return Wide(protocol::FormatWireTime(time, fullTime).View());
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
  const std::u16string listName = Wide(protocol::kUsageListElement);
  XmlNodePtr list;
  result = document_.AddNode(&list, listName.c_str(), nullptr, call.GetNamespace(), argument.get());
  if (result != kOk) {
    log::Error(u"Error adding argument node tag='%s', value=NULL, namespace='%s'", listName,
               call.GetNamespace());
    return result;
  }
  const protocol::ListTexts texts{record.productID, record.ActKey, View(cTime),
                                  View(gDel),       View(country), View(fStr)};
  // A failed attribute is logged where it fails and does not stop the list.
  protocol::ForEachListAttribute(texts, [&](std::string_view attribute, std::u16string_view text) {
    document_.AddAttribute(list.get(), Wide(attribute).c_str(), std::u16string(text).c_str());
  });
  usageList_ = std::move(list);
  return kOk;
}

int32_t RequestDom::AddRecord(ISoapFunction& call, const UsageRecord& record, bool fullTime) {
  const std::u16string recordName = Wide(protocol::kRecordElement);
  XmlNodePtr element;
  const int32_t added = usageList_ ? document_.AddNode(&element, recordName.c_str(), nullptr,
                                                       call.GetNamespace(), usageList_.get())
                                   : kFailure;
  if (added != kOk) {
    log::Error(u"Error adding argument node tag='%s', namespace='%s'", recordName,
               call.GetNamespace());
    return added;
  }
  protocol::ForEachRecordAttribute(TextsOf(record), fullTime,
                                   [&](std::string_view attribute, std::u16string_view text) {
                                     document_.AddAttribute(element.get(), Wide(attribute).c_str(),
                                                            std::u16string(text).c_str());
                                   });
  return kOk;
}

void AppendUsageRecordText(const UsageRecord& record, std::string_view identity, bool fullTime,
                           std::string& out) {
  protocol::AppendRecordElement(TextsOf(record), identity, fullTime, out);
}

std::string UsageRequestText(ISoapFunction& call, const UsageListHeader& header,
                             std::string_view records) {
  std::u16string name;
  std::u16string value;
  call.GetArgument(name, value, 0);
  const protocol::CallTexts callTexts{call.GetFunctionName(), call.GetNamespace(), name, value};
  const protocol::ListTexts list{header.productID, header.actKey,  header.cTime,
                                 header.gDel,      header.country, header.fStr};
  return protocol::UsageRequestText(callTexts, list, records);
}

}  // namespace korvex
