#include "usage_request.h"

#include <mutex>

#include "base/checked_format.h"
#include "base/integer_text.h"
#include "base/no_destructor.h"
#include "base/status_codes.h"
#include "base/text.h"
#include "logging/log.h"
#include "platform/sha1.h"
#include "protocol/identity.h"
#include "protocol/usage_protocol.h"
#include "protocol/wide_name.h"
#include "webservice/service_constants.h"
#include "webservice/soap_documents.h"
#include "webservice/soap_function.h"

namespace logrelay {

using korvex::RequestDom;
using korvex::ResultsDom;

namespace {

namespace protocol = korvex::protocol;

constexpr protocol::WideName<protocol::kLogUsageMethod.size()> kMethod{protocol::kLogUsageMethod};
constexpr protocol::WideName<protocol::kBatchIdArgument.size()> kArgument{
    protocol::kBatchIdArgument};
constexpr protocol::WideName<protocol::kStoredElement.size()> kStored{protocol::kStoredElement};
constexpr protocol::WideName<protocol::kDuplicatesElement.size()> kDuplicates{
    protocol::kDuplicatesElement};

// One provider for every digest of the run: acquiring the platform's context costs far more than
// hashing a line. It serves one digest at a time, and the request on its way hashes its batch
// while the next lines are hashed. Never destroyed, so nothing of it runs at exit.
void Sha1(std::string_view bytes, uint8_t (&digest)[20]) {
  static korvex::NoDestructor<korvex::platform::Sha1Provider> provider;
  static korvex::NoDestructor<std::mutex> lock;
  const std::lock_guard<std::mutex> hold(*lock);
  provider->Digest(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), digest,
                   sizeof digest);
}

// A server name of "0" or none stands for the server configured for the product.
bool NamesConfiguredServer(const char16_t* server) {
  return server[0] == u'\0' || (server[0] == u'0' && server[1] == u'\0');
}

class LogUsageCall : public korvex::SoapFunction {
 public:
  LogUsageCall(const UsageBatch& batch, const RequestContext& context)
      : SoapFunction(kMethod.text, korvex::kServiceNamespace, korvex::kUsageLoggingService,
                     batch.header.productID),
        batch_(batch),
        context_(context) {
    AddArgument(kArgument.text, batch.Identity().c_str());
  }

  int32_t ComposeRequest(std::string& body) override {
    korvex::UsageListHeader header = batch_.header;
    header.cTime = context_.composedAt;
    header.country = context_.country;
    header.gDel = korvex::Utf8ToUtf16(std::to_string(batch_.Size()));
    body = korvex::UsageRequestText(*this, header, batch_.Records());
    return korvex::kOk;
  }

  std::u16string GetCallServerName() override {
    if (NamesConfiguredServer(batch_.server.c_str())) return SoapFunction::GetCallServerName();
    return batch_.server;
  }

  int32_t HandleResults(ResultsDom& results) override {
    stored_ = Count(results, kStored.text);
    duplicates_ = Count(results, kDuplicates.text);
    return korvex::kOk;
  }

  int64_t stored() const { return stored_; }
  int64_t duplicates() const { return duplicates_; }

 private:
  static int64_t Count(ResultsDom& results, const char16_t* tag) {
    char16_t text[32];
    if (results.GetValue(text, 32, tag) != korvex::kOk) return -1;
    const std::optional<uint32_t> value = korvex::ReadWholeDecimal<uint32_t>(text);
    return value ? static_cast<int64_t>(*value) : -1;
  }

  const UsageBatch& batch_;
  const RequestContext& context_;
  int64_t stored_ = -1;
  int64_t duplicates_ = -1;
};

// A transport failure (the library's own codes, or the WinINet numbers), "busy", or a reply
// without a readable status (a proxy's error page, a reply cut short) is worth another try. A
// fault, no server configured at all, or any other status the service gave would meet the same
// answer again.
RequestResult Classify(int32_t code) {
  if (code == korvex::kOk) return RequestResult::Acknowledged;
  if (code == korvex::kSoapFault || code == korvex::kNoServerName) return RequestResult::Refused;
  if (IsUnreachable(code) || code == korvex::kFailure) {
    return RequestResult::Transient;
  }
  return RequestResult::Refused;
}

}  // namespace

bool IsUnreachable(int32_t code) {
  const bool transport =
      (code < 0 && code != korvex::kSoapFault && code != korvex::kNoServerName) ||
      (code >= 12001 && code <= 12999);
  return transport || code == protocol::kStatusBusy;
}

LineIdentity IdentifyLine(std::string_view line) {
  uint8_t digest[protocol::kDigestSize] = {};
  Sha1(line, digest);
  LineIdentity identity{};
  protocol::PutIdentityHex(digest, identity.hex.data());
  for (std::size_t i = 0; i < sizeof identity.key; ++i)
    identity.key = (identity.key << 8) | digest[i];
  return identity;
}

void UsageBatch::Add(const korvex::UsageRecord& record, const LineIdentity& identity) {
  if (size_ == 0) {
    header.productID = record.productID;
    header.actKey = record.ActKey;
    header.fStr = record.FeatureString;
    server = record.ServerName;
  }
  korvex::AppendUsageRecordText(record, identity.Text(), true, records_);
  protocol::AppendToBatchInput(identity.Text(), identities_);
  ++size_;
}

void UsageBatch::Clear() {
  records_.clear();
  identities_.clear();
  size_ = 0;
}

std::u16string UsageBatch::Identity() const {
  uint8_t digest[protocol::kDigestSize] = {};
  Sha1(identities_, digest);
  return korvex::Utf8ToUtf16(protocol::IdentityHex(digest));
}

RequestOutcome SendUsageBatch(const UsageBatch& batch, const RequestContext& context) {
  LogUsageCall call(batch, context);
  RequestOutcome outcome;
  outcome.code = call.Execute();
  outcome.stored = call.stored();
  outcome.duplicates = call.duplicates();
  outcome.result = Classify(outcome.code);
  return outcome;
}

std::string UsageRequestText(const UsageBatch& batch, const RequestContext& context) {
  LogUsageCall call(batch, context);
  std::string body;
  call.ComposeRequest(body);
  return body;
}

}  // namespace logrelay
