// The two lookups of values the server administers: a URL of its URL directory, and one
// numbered server setting of the installation's site.
#pragma once

#include <cstdint>
#include <string>

#include "webservice/soap_function.h"

namespace korvex {

class SF_GetURL : public SoapFunction {
 public:
  // Looks up the server for `product` once, here.
  SF_GetURL(const char16_t* urlKey, int32_t product);

  int32_t HandleResults(ResultsDom& results) override;
  std::u16string GetCallServerName() override;

  const std::u16string& url() const { return url_; }

 private:
  std::u16string url_;
  std::u16string server_;
};

class SF_GetServerSetting : public SoapFunction {
 public:
  SF_GetServerSetting(const char16_t* siteKey, int32_t settingId);

  // The call's own run: no status check; 0 once a reply without a fault was read (with or
  // without a value), else 0x8000.
  int32_t Run();

  const std::u16string& value() const { return value_; }

 private:
  std::u16string value_;
  std::u16string settingId_;
};

}  // namespace korvex
