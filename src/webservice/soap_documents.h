// The request and results documents of a web-service call: the SOAP envelope around the method
// and its arguments (and the usage list of an upload), and the namespace-aware lookups in the
// reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "webservice/xml_document.h"

namespace korvex {

class ISoapFunction;
struct UsageRecord;

// Slot order is fixed: callers elsewhere rely on it.
class ISoapRequestDom {
 public:
  virtual ~ISoapRequestDom() = default;                                      // slot 0
  virtual int32_t LoadFunction(ISoapFunction& call) = 0;                     // slot 1
  virtual int32_t AddRecord(ISoapFunction& call, const UsageRecord& record,  // slot 2
                            bool fullTime) = 0;
  virtual int32_t AddLicenses(ISoapFunction& call, const UsageRecord& record,  // slot 3
                              const char16_t* cTime, const char16_t* gDel, const char16_t* fStr,
                              const char16_t* country) = 0;
  virtual bool GetXml(std::u16string& text) = 0;  // slot 4
  virtual void PrintXml() = 0;                    // slot 5
};

class RequestDom : public ISoapRequestDom {
 public:
  RequestDom();
  int32_t LoadFunction(ISoapFunction& call) override;
  int32_t AddRecord(ISoapFunction& call, const UsageRecord& record, bool fullTime) override;
  int32_t AddLicenses(ISoapFunction& call, const UsageRecord& record, const char16_t* cTime,
                      const char16_t* gDel, const char16_t* fStr, const char16_t* country) override;
  bool GetXml(std::u16string& text) override;
  void PrintXml() override;

 private:
  // The envelope and its body, made once.
  int32_t AddSoapBody();
  // The method element under the body.
  int32_t AddFunction(ISoapFunction& call, XmlNodePtr* function);

  XmlDocument document_;
  XmlNodePtr usageList_;
};

class ISoapResultsDom {
 public:
  virtual ~ISoapResultsDom() = default;                             // slot 0
  virtual bool GetXml(std::u16string& text) = 0;                    // slot 1
  virtual void PrintXml() = 0;                                      // slot 2
  virtual int32_t GetValue(char16_t* buffer, std::size_t capacity,  // slot 3
                           const char16_t* tag) = 0;
  virtual int32_t GetAttributeValue(char16_t* buffer, std::size_t capacity,  // slot 4
                                    const char16_t* tag, const char16_t* attribute) = 0;
  virtual int32_t GetStatus(std::u16string* message, const char16_t* statusTag,  // slot 5
                            const char16_t* messageTag) = 0;
  virtual int32_t GetFault(std::u16string& message) = 0;                  // slot 6
  virtual int32_t GetValueAt(platform::XmlNode* start, char16_t* buffer,  // slot 7
                             std::size_t capacity, const char16_t* xpath) = 0;
  virtual void SetNamespace(const char16_t* ns) = 0;  // slot 8
};

class ResultsDom : public ISoapResultsDom {
 public:
  ResultsDom();
  // Parses the reply text.
  int32_t Load(std::string_view reply);

  bool GetXml(std::u16string& text) override;
  void PrintXml() override;
  int32_t GetValue(char16_t* buffer, std::size_t capacity, const char16_t* tag) override;
  int32_t GetAttributeValue(char16_t* buffer, std::size_t capacity, const char16_t* tag,
                            const char16_t* attribute) override;
  int32_t GetStatus(std::u16string* message, const char16_t* statusTag,
                    const char16_t* messageTag) override;
  int32_t GetFault(std::u16string& message) override;
  int32_t GetValueAt(platform::XmlNode* start, char16_t* buffer, std::size_t capacity,
                     const char16_t* xpath) override;
  void SetNamespace(const char16_t* ns) override;

 private:
  // Sets "SelectionNamespaces" and finds the first node of the path.
  XmlNodePtr Find(platform::XmlNode* start, const char16_t* xpath);
  XmlNodePtr FindTag(const char16_t* tag);

  XmlDocument document_;
  std::u16string namespace_;
};

// The upload request written as text: character for character what a RequestDom gives through
// AddLicenses and AddRecord for the same call, without the document, which for 1,000 records
// would cost megabytes and most of the time of an upload.
struct UsageListHeader {
  int32_t productID = 0;
  std::u16string actKey;
  std::u16string cTime;
  std::u16string gDel;
  std::u16string fStr;
  std::u16string country;
};
// Both are written as the request body is posted (RequestBodyText).
// One record element; with an `identity` (hexadecimal digits), the record identity follows the
// record's own.
void AppendUsageRecordText(const UsageRecord& record, std::string_view identity, bool fullTime,
                           std::string& out);
// The whole request: envelope, the call's method and its one argument, the usage list holding
// `records` (texts of AppendUsageRecordText).
std::string UsageRequestText(ISoapFunction& call, const UsageListHeader& header,
                             std::string_view records);

// A time of the upload request: "2010-01-01T00:00", or with `fullTime`
// "2010-01-01T00:00:00-00:00"; a time that cannot be converted gives "0000-00-00InvalidTime"
// either way.
std::u16string UploadTime(int64_t time, bool fullTime);

// Reads a status text as an integer of automatic base (decimal; hexadecimal after 0x; octal
// after a leading 0), as the Windows runtime's wcstol does with base 0: leading white space and
// one sign are taken, reading stops at the first other character, and values beyond 32 bits
// saturate.
int32_t ParseStatusNumber(std::u16string_view text);

}  // namespace korvex
