/*
 * Turns one POSTed SOAP request into a reply. Handle parses the body, takes the single method
 * element and checks it against the SOAPAction header. It then dispatches on both path and method
 * name to LogUsage, GetUrl or GetServerSetting. Each of these builds its answer with Response:
 * escaped child elements inside a method-plus-suffix element in the service namespace, in an
 * envelope sent with HTTP 200. A request that cannot be served gets a soap:Fault with HTTP 500,
 * except on the usage path, whose protocol reports unreadable requests with its own status
 * elements. The site-key list is swapped by ReplaceSiteKeys under a mutex and read once per
 * LogUsage call.
 */
#include "services/soap_services.h"

#include "common/number_text.h"
#include "common/text_output.h"
#include "protocol/usage_protocol.h"
#include "services/usage_batch.h"

namespace plexon {

namespace protocol = korvex::protocol;

namespace {

// inner is inserted as given, so it must already be markup with its text escaped.
std::string Envelope(std::string_view inner) {
  std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"";
  text += kEnvelopeNamespace;
  text += "\"><soap:Body>";
  text += inner;
  text += "</soap:Body></soap:Envelope>";
  return text;
}

// Builds the body of a method's response element: <Name>text</Name> elements in order.
class Response {
 public:
  // Each Add appends to elements_ in call order, and Reply uses that order as the order of the
  // children.
  explicit Response(std::string_view method) : method_(method) {}

  Response& Add(std::string_view name, std::string_view text) {
    elements_ += '<';
    elements_ += name;
    elements_ += '>';
    // Only the text is escaped; the element name is written as given, so callers pass only names
    // from the code.
    AppendMarkupEscaped(elements_, text);
    elements_ += "</";
    elements_ += name;
    elements_ += '>';
    return *this;
  }
  // Numbers are written in decimal; for example, 2 becomes "<Stored>2</Stored>" when the name is
  // Stored.
  Response& Add(std::string_view name, int64_t number) { return Add(name, std::to_string(number)); }

  ServiceReply Reply() const {
    const std::string element = method_ + std::string(protocol::kResponseSuffix);
    // The default namespace declared here also puts every child element added by Add into the
    // service namespace.
    std::string inner = "<" + element + " xmlns=\"";
    inner += kServiceNamespace;
    inner += "\">" + elements_ + "</" + element + ">";
    // The reply is HTTP 200 even when its status element reports a refusal or a busy store; only
    // SoapFault uses 500.
    return {200, Envelope(inner)};
  }

 private:
  std::string method_;
  std::string elements_;
};

// The text of the method's argument element `name`, if it has one.
std::optional<std::string> Argument(const XmlElement& method, std::string_view name) {
  for (const XmlElement& argument : method.Children()) {
    // Arguments must be in the service namespace; an unqualified element with the same name is
    // ignored. When several match, the first one wins.
    if (argument.Is(kServiceNamespace, name)) return argument.OwnText();
  }
  return std::nullopt;
}

// The method a SOAPAction header names: the quoted (or bare) namespace and method.
std::optional<std::string_view> ActionMethod(std::string_view action) {
  if (action.size() >= 2 && action.front() == '"' && action.back() == '"')
    action = action.substr(1, action.size() - 2);
  // An empty header, or one naming another namespace, yields nothing, and Handle then skips the
  // comparison with the body.
  if (action.substr(0, kServiceNamespace.size()) != kServiceNamespace) return std::nullopt;
  return action.substr(kServiceNamespace.size());
}

}  // namespace

ServiceReply SoapFault(std::string_view code, std::string_view text) {
  // code is a bare fault code; for example, "Client" becomes soap:Client.
  std::string inner = "<soap:Fault><faultcode>soap:";
  inner += code;
  inner += "</faultcode><faultstring>";
  AppendMarkupEscaped(inner, text);
  inner += "</faultstring></soap:Fault>";
  return {500, Envelope(inner)};
}

SoapServices::SoapServices(Store& store, const SiteKeys* siteKeys, ServerLog& log, Clock now)
    : store_(store),
      // The caller keeps the first keys: this pointer does not own them.
      siteKeys_(std::shared_ptr<const SiteKeys>(), siteKeys),
      log_(log),
      now_(std::move(now)) {}

void SoapServices::ReplaceSiteKeys(SiteKeys keys) {
  // The new list is allocated before the lock is taken, so the mutex is held only for the pointer
  // swap. The old list is freed only when the last request holding a copy releases it.
  auto replacement = std::make_shared<const SiteKeys>(std::move(keys));
  const std::lock_guard lock(siteKeysMutex_);
  siteKeys_ = std::move(replacement);
}

std::shared_ptr<const SiteKeys> SoapServices::CurrentSiteKeys() const {
  const std::lock_guard lock(siteKeysMutex_);
  // Returns a copy, so a request keeps using the list it took even if ReplaceSiteKeys runs
  // meanwhile.
  return siteKeys_;
}

ServiceReply SoapServices::Handle(std::string_view path, std::string_view soapAction,
                                  std::string_view body) {
  // The client's transport sends an empty POST before each call; it carries nothing to serve.
  if (body.empty()) return SoapFault("Client", "The request is empty.");
  // Filled by Parse or by Method, whichever step fails first.
  std::string problem;
  const auto document = SoapDocument::Parse(body, problem);
  // Method runs only on a parsed document, so problem keeps Parse's reason when parsing failed.
  const auto method = document ? document->Method(problem) : std::nullopt;
  if (!method || method->Namespace() != kServiceNamespace) {
    // A well-formed call in a foreign namespace has no problem set yet, so one is given here.
    if (method) problem = "the call is not in the service namespace";
    log_.Warning("unreadable request", {{"path", path}, {"problem", problem}});
    // The usage-logging protocol answers every unreadable request with its own status.
    if (path == kUsageLoggingPath)
      return Response(protocol::kLogUsageMethod)
          .Add(protocol::kStatusElement, protocol::kStatusUnreadable)
          .Add(protocol::kMessageElement, problem)
          .Reply();
    return SoapFault("Client", problem);
  }
  const std::string_view name = method->Name();
  const auto action = ActionMethod(soapAction);
  // The check applies only when the header names a method in the service namespace; a missing or
  // foreign header lets the body decide.
  if (action && *action != name) {
    log_.Warning("action mismatch", {{"path", path}, {"action", soapAction}, {"method", name}});
    return SoapFault("Client", "The SOAPAction header does not name the method of the body.");
  }
  // The path and the method name must both match, so a known method posted to another service's
  // path falls through to the unknown-method fault.
  if (path == kUsageLoggingPath && name == protocol::kLogUsageMethod) return LogUsage(*method);
  if (path == kSupportPathPath && name == "GetURL") return GetUrl(*method);
  if (path == kServerSettingsPath && name == "GetServerSetting") return GetServerSetting(*method);
  log_.Warning("unknown method", {{"path", path}, {"method", name}});
  std::string text = "Server did not recognize the method ";
  text += name;
  text += '.';
  return SoapFault("Client", text);
}

ServiceReply SoapServices::LogUsage(const XmlElement& method) {
  Response response(protocol::kLogUsageMethod);
  // The clock is read here for the reader's future-time check and read again at the store call, so
  // the two times can differ slightly.
  BatchReading reading = ReadUsageBatch(method, now_());
  if (!reading.batch) {
    log_.Warning("usage refused", {{"status", int64_t{1}}, {"problem", reading.problem}});
    return response.Add(protocol::kStatusElement, protocol::kStatusUnreadable)
        .Add(protocol::kMessageElement, reading.problem)
        .Reply();
  }
  const UsageBatch& batch = *reading.batch;
  // The list is taken after the batch is read, because the site key comes from the batch itself.
  if (const auto siteKeys = CurrentSiteKeys(); siteKeys && !siteKeys->Accepts(batch.siteKey)) {
    log_.Warning("usage refused", {{"status", int64_t{2}},
                                   {"problem", "site key not accepted"},
                                   {"siteKey", batch.siteKey},
                                   {"batch", batch.batchId}});
    return response.Add(protocol::kStatusElement, protocol::kStatusRefused)
        .Add(protocol::kMessageElement, "the site key is not accepted")
        .Reply();
  }
  try {
    const StoreOutcome outcome = store_.StoreBatch(batch, now_());
    log_.Info("usage stored", {{"batch", batch.batchId},
                               {"product", int64_t{batch.productId}},
                               {"records", static_cast<int64_t>(batch.records.size())},
                               {"stored", int64_t{outcome.stored}},
                               {"duplicates", int64_t{outcome.duplicates}}});
    return response.Add(protocol::kStatusElement, protocol::kStatusStored)
        .Add(protocol::kMessageElement, "stored")
        .Add(protocol::kStoredElement, outcome.stored)
        .Add(protocol::kDuplicatesElement, outcome.duplicates)
        .Reply();
  } catch (const StoreError& error) {
    // Only StoreError is answered here; any other exception leaves Handle and goes to its caller.
    log_.Error("usage not stored", {{"batch", batch.batchId}, {"problem", error.what()}});
    // A store failure is answered with the busy status rather than a fault, so the usage
    // protocol's client gets a status it can act on.
    return response.Add(protocol::kStatusElement, protocol::kStatusBusy)
        .Add(protocol::kMessageElement, "busy, try later")
        .Reply();
  }
}

ServiceReply SoapServices::GetUrl(const XmlElement& method) {
  Response response("GetURL");
  const auto key = Argument(method, "urlKey");
  // A missing urlKey is answered inside a normal response with status 1, not with a fault.
  if (!key)
    return response.Add(protocol::kStatusElement, 1)
        .Add(protocol::kMessageElement, "no urlKey")
        .Reply();
  // The library's call names no product; a client that sends one gets the product's own URL.
  int32_t productId = 0;
  if (const auto product = Argument(method, "productId")) {
    const auto number = ReadNumber<int32_t>(*product);
    if (!number)
      return response.Add(protocol::kStatusElement, 1)
          .Add(protocol::kMessageElement, "bad productId")
          .Reply();
    productId = *number;
  }
  try {
    // productId 0 stands for a call that named no product.
    const auto url = store_.FindUrl(*key, productId);
    response.Add(protocol::kStatusElement, 0);
    // An unknown key still gets status 0, but the response has no URL element.
    if (url) response.Add("URL", *url);
    return response.Reply();
  } catch (const StoreError& error) {
    log_.Error("lookup failed", {{"method", "GetURL"}, {"problem", error.what()}});
    // A store failure on this path is a server fault, unlike LogUsage's busy status.
    return SoapFault("Server", "The URL directory is not available.");
  }
}

ServiceReply SoapServices::GetServerSetting(const XmlElement& method) {
  const auto siteKey = Argument(method, "siteActivationKey");
  const auto idText = Argument(method, "serverSettingId");
  // An id that is present but not numeric becomes nothing, like a missing one.
  const auto id = idText ? ReadNumber<int64_t>(*idText) : std::nullopt;
  // Unlike GetUrl, missing or bad arguments here are answered with a fault, not with a status
  // element.
  if (!siteKey || !id)
    return SoapFault("Client",
                     "GetServerSetting needs siteActivationKey and a numeric serverSettingId.");
  try {
    Response response("GetServerSetting");
    if (const auto value = store_.FindSetting(*id, *siteKey))
      response.Add("GetServerSettingResult", *value);
    return response.Add(protocol::kStatusElement, 0).Reply();
  } catch (const StoreError& error) {
    log_.Error("lookup failed", {{"method", "GetServerSetting"}, {"problem", error.what()}});
    return SoapFault("Server", "The server settings are not available.");
  }
}

}  // namespace plexon
