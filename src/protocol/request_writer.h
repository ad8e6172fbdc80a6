// The one writer of usage requests. A record goes in as the client holds it (UTF-16 texts, times
// in seconds); the request comes out as the body is posted: UTF-8, each UTF-16 unit encoded on
// its own, as the library's transport has always sent it.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "protocol/record_fields.h"
#include "protocol/usage_protocol.h"
#include "protocol/wire_time.h"

namespace korvex::protocol {

// The values of one record element.
struct RecordTexts {
  std::u16string_view version;
  std::u16string_view hostName;
  std::u16string_view hostSid;
  std::u16string_view userName;
  std::u16string_view userSid;
  std::u16string_view clientAttributes;
  int64_t startTime = 0;
  int64_t endTime = 0;
};

// The values of the usage-list element.
struct ListTexts {
  int32_t productId = 0;
  std::u16string_view siteKey;
  std::u16string_view composedAt;   // cTime
  std::u16string_view recordCount;  // gDel
  std::u16string_view country;
  std::u16string_view featureString;
};

// The method element around the usage list: its name and namespace, and its one argument.
struct CallTexts {
  std::u16string_view method;
  std::u16string_view serviceNamespace;
  std::u16string_view argumentName;
  std::u16string_view argumentValue;
};

// Calls visit(name, value) for each attribute of the usage list, in request order.
template <class Visit>
void ForEachListAttribute(const ListTexts& list, Visit&& visit) {
  const std::string number = std::to_string(list.productId);
  const std::u16string product(number.begin(), number.end());
  const std::u16string version(kListVersion.begin(), kListVersion.end());
  const std::u16string_view values[] = {version,           product,          list.siteKey,
                                        list.composedAt,   list.recordCount, list.country,
                                        list.featureString};
  static_assert(std::size(values) == kListFields.size());
  for (std::size_t i = 0; i < kListFields.size(); ++i)
    visit(kListFields[i].name, values[i]);
}

// Calls visit(name, value) for each attribute of a record but its identity, in request order; the
// times in the full form or the short one.
template <class Visit>
void ForEachRecordAttribute(const RecordTexts& record, bool fullTime, Visit&& visit) {
  const auto time = [fullTime](int64_t seconds) {
    const WireTimeText text = FormatWireTime(seconds, fullTime);
    return std::u16string(text.View().begin(), text.View().end());
  };
  const std::u16string start = time(record.startTime), end = time(record.endTime);
  const std::u16string_view values[] = {
      record.version, record.hostName,         record.hostSid, record.userName,
      record.userSid, record.clientAttributes, start,          end};
  static_assert(std::size(values) == kRecordFields.size() - 1);
  for (std::size_t i = 0; i < std::size(values); ++i)
    visit(kRecordFields[i].name, values[i]);
}

// Appends one record element; a non-empty `identity` (hexadecimal digits) follows as its record
// identity.
void AppendRecordElement(const RecordTexts& record, std::string_view identity, bool fullTime,
                         std::string& out);

// The whole request: envelope, method, argument and the usage list holding `records` (texts of
// AppendRecordElement).
std::string UsageRequestText(const CallTexts& call, const ListTexts& list,
                             std::string_view records);

}  // namespace korvex::protocol
