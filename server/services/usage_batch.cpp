#include "services/usage_batch.h"

#include <openssl/evp.h>

#include "common/number_text.h"
#include "services/request_time.h"

namespace plexon {

namespace {

bool IsIdentity(std::string_view text) {
  if (text.size() != 40) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string_view Trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Reads one "rec"; returns the problem, empty when there is none.
std::string ReadRecord(const XmlElement& rec, int64_t now, UsageRecord& record) {
  struct Field {
    const char* name;
    std::string* target;
  };
  const Field fields[] = {{"Ver", &record.version},  {"hID", &record.hostName},
                          {"cSID", &record.hostSid}, {"uID", &record.userName},
                          {"uSID", &record.userSid}, {"cAttrs", &record.clientAttributes}};
  for (const Field& field : fields) {
    auto value = rec.Attribute(field.name);
    if (!value) return std::string("a rec has no ") + field.name + " attribute";
    *field.target = std::move(*value);
  }
  const auto start = rec.Attribute("sTime"), end = rec.Attribute("eTime");
  if (!start || !end) return "a rec has no sTime or eTime attribute";
  const auto startTime = ParseRequestTime(*start), endTime = ParseRequestTime(*end);
  if (!startTime) return "bad sTime '" + *start + "'";
  if (!endTime) return "bad eTime '" + *end + "'";
  if (*endTime < *startTime) return "a rec ends (" + *end + ") before it starts (" + *start + ")";
  if (*endTime > now + kMaxFutureSeconds) return "a rec ends far in the future (" + *end + ")";
  record.startTime = *startTime;
  record.endTime = *endTime;

  if (const auto id = rec.Attribute("rID")) {
    if (!IsIdentity(*id)) return "bad rID '" + *id + "'";
    record.recordId = *id;
  } else {
    // A client of the older layout sends no identity: the record's own texts stand for it, so
    // that the same record sent twice is still kept once.
    std::string content;
    for (const Field& field : fields) {
      content += *field.target;
      content += '\n';
    }
    content += *start + '\n' + *end;
    record.recordId = Sha1Hex(content);
  }
  return {};
}

}  // namespace

std::string Sha1Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha1(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 15];
  }
  return text;
}

BatchReading ReadUsageBatch(const XmlElement& method, int64_t now) {
  BatchReading reading;
  std::string& problem = reading.problem;
  const std::vector<XmlElement> arguments = method.Children();
  if (arguments.size() != 1 || !arguments[0].Is(kServiceNamespace, "batchId")) {
    problem = "LogUsage does not hold exactly one batchId";
    return reading;
  }
  const std::vector<XmlElement> lists = arguments[0].Children();
  if (lists.size() != 1 || !lists[0].Is(kServiceNamespace, "lics")) {
    problem = "batchId does not hold exactly one lics";
    return reading;
  }
  const XmlElement& list = lists[0];

  UsageBatch batch;
  batch.batchId = std::string(Trim(arguments[0].OwnText()));
  if (!batch.batchId.empty() && !IsIdentity(batch.batchId)) {
    problem = "bad batchId '" + batch.batchId + "'";
    return reading;
  }
  const auto version = list.Attribute("lVer");
  const auto product = list.Attribute("pID");
  const auto siteKey = list.Attribute("aKey");
  const auto composed = list.Attribute("cTime");
  const auto count = list.Attribute("gDel");
  const auto country = list.Attribute("country");
  const auto features = list.Attribute("fStr");
  if (!version || !product || !siteKey || !composed || !count || !country || !features) {
    problem = "lics lacks one of lVer, pID, aKey, cTime, gDel, country, fStr";
    return reading;
  }
  if (*version != "1.0") {
    problem = "unknown lVer '" + *version + "'";
    return reading;
  }
  const auto productId = ReadNumber<int32_t>(*product);
  if (!productId || *productId == 0) {
    problem = "bad pID '" + *product + "'";
    return reading;
  }
  const auto composedAt = ParseRequestTime(*composed);
  if (!composedAt) {
    problem = "bad cTime '" + *composed + "'";
    return reading;
  }
  batch.productId = *productId;
  batch.siteKey = *siteKey;
  batch.featureString = *features;
  batch.country = *country;
  batch.composedAt = *composedAt;

  const std::vector<XmlElement> recs = list.Children();
  if (recs.size() > kMaxRecordsPerRequest) {
    problem = "more than 1000 records in one request";
    return reading;
  }
  const auto declared = ReadNumber<std::size_t>(*count);
  if (!declared || *declared != recs.size()) {
    problem = "gDel '" + *count + "' is not the count of rec (" + std::to_string(recs.size()) + ")";
    return reading;
  }
  batch.records.reserve(recs.size());
  for (const XmlElement& rec : recs) {
    if (!rec.Is(kServiceNamespace, "rec")) {
      problem = "lics holds an element other than rec";
      return reading;
    }
    problem = ReadRecord(rec, now, batch.records.emplace_back());
    if (!problem.empty()) return reading;
  }
  // A batch identity stands for its records only when it is theirs: one taken on trust could make
  // the server answer a new batch as one it already holds.
  if (!batch.batchId.empty()) {
    std::string ids;
    for (const UsageRecord& record : batch.records)
      ids += record.recordId + '\n';
    if (Sha1Hex(ids) != batch.batchId) {
      problem = "batchId is not the identity of the request's records";
      return reading;
    }
  }
  reading.batch = std::move(batch);
  return reading;
}

}  // namespace plexon
