// The web-service calls: each is a SoapFunction that names a SOAP method, its namespace, its
// arguments and its service path and reads its own results. Execute builds the SOAP 1.1 request,
// posts it, parses the reply, checks it for a fault and for the service's status element, and
// then lets the call read its results.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace korvex {

class RequestDom;
class ResultsDom;

// Slot order is fixed: callers elsewhere rely on it.
class ISoapFunction {
 public:
  virtual const char16_t* GetFunctionName() = 0;                            // slot 0
  virtual const char16_t* GetNamespace() = 0;                               // slot 1
  virtual ~ISoapFunction() = default;                                       // slot 2
  virtual int32_t GetArgumentCount() = 0;                                   // slot 3
  virtual int32_t GetArgument(std::u16string& name, std::u16string& value,  // slot 4
                              int32_t index) = 0;
};

class SoapFunction : public ISoapFunction {
 public:
  SoapFunction(const char16_t* functionName, const char16_t* ns, const char16_t* path,
               int32_t product = 0);

  const char16_t* GetFunctionName() override;
  const char16_t* GetNamespace() override;
  int32_t GetArgumentCount() override;
  int32_t GetArgument(std::u16string& name, std::u16string& value, int32_t index) override;

  virtual int32_t LoadDom(RequestDom& request);
  virtual int32_t HandleResults(ResultsDom& results);
  virtual const char16_t* GetStatusTag();
  virtual const char16_t* GetMessageTag();
  virtual std::u16string GetCallServerName();
  // The request's body as it is posted (RequestBodyText): by default the text of the request
  // document that LoadDom fills. 0, or 0x8000 when there is none. A call whose request would make
  // a large document writes its body directly.
  virtual int32_t ComposeRequest(std::string& body);

  // The "SOAPAction" header line, built once; null when the name or namespace is missing.
  const char16_t* GetAction();
  void AddArgument(const char16_t* name, const char16_t* value);

  // Performs the call: 0, 0x8000 (no request), -14001 (no server), -14002 (SOAP fault), a
  // transport result, or the reply's non-zero status.
  int32_t Execute();

  const char16_t* path() const { return path_; }
  int32_t product() const { return product_; }

 private:
  std::u16string functionName_;
  std::u16string namespace_;
  std::vector<std::pair<std::u16string, std::u16string>> arguments_;
  std::u16string action_;
  int32_t product_;
  const char16_t* path_;
};

}  // namespace korvex
