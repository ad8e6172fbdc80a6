// The three SOAP services the library and its transmitter call: usage logging, the URL directory
// and the server settings. They read a request body and say what to answer; the HTTP front does
// the rest.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/server_log.h"
#include "protocol/usage_protocol.h"
#include "services/site_keys.h"
#include "services/soap_document.h"
#include "store/store.h"

namespace plexon {

using korvex::protocol::kUsageLoggingPath;
inline constexpr std::string_view kSupportPathPath = "/rvc/ws/SupportPath.asmx";
inline constexpr std::string_view kServerSettingsPath = "/rvc/ws/ServerSettings.asmx";

struct ServiceReply {
  int httpStatus = 200;
  std::string body;  // a SOAP envelope, text/xml
};

using Clock = std::function<int64_t()>;

class SoapServices {
 public:
  // `siteKeys` null: every site key is accepted. All must outlive the services.
  SoapServices(Store& store, const SiteKeys* siteKeys, ServerLog& log, Clock now);

  // Answers a POST to one of the service paths.
  ServiceReply Handle(std::string_view path, std::string_view soapAction, std::string_view body);

  // From now on only these site keys are accepted (SIGHUP re-reads the file); safe while requests
  // are served, which finish with the keys they started with.
  void ReplaceSiteKeys(SiteKeys keys);

 private:
  std::shared_ptr<const SiteKeys> CurrentSiteKeys() const;

  ServiceReply LogUsage(const XmlElement& method);
  ServiceReply GetUrl(const XmlElement& method);
  ServiceReply GetServerSetting(const XmlElement& method);

  Store& store_;
  mutable std::mutex siteKeysMutex_;
  std::shared_ptr<const SiteKeys> siteKeys_;  // null: every key is accepted
  ServerLog& log_;
  Clock now_;
};

// A soap:Fault with HTTP status 500, as a SOAP 1.1 service answers what it cannot serve.
ServiceReply SoapFault(std::string_view code, std::string_view text);

}  // namespace plexon
