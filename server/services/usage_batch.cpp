#include "services/usage_batch.h"

#include <openssl/evp.h>

#include "protocol/identity.h"
#include "protocol/request_reader.h"

namespace plexon {

namespace {

// The checked records as the store keeps them.
UsageBatch Stored(korvex::protocol::CheckedBatch&& checked) {
  UsageBatch batch{std::move(checked.batchId),
                   checked.productId,
                   std::move(checked.siteKey),
                   std::move(checked.featureString),
                   std::move(checked.country),
                   checked.composedAt,
                   {}};
  batch.records.reserve(checked.records.size());
  for (korvex::protocol::CheckedRecord& record : checked.records) {
    batch.records.push_back({std::move(record.recordId), std::move(record.version),
                             std::move(record.hostName), std::move(record.hostSid),
                             std::move(record.userName), std::move(record.userSid),
                             std::move(record.clientAttributes), record.startTime, record.endTime});
  }
  return batch;
}

}  // namespace

std::string Sha1Hex(std::string_view bytes) {
  uint8_t digest[korvex::protocol::kDigestSize] = {};
  EVP_Digest(bytes.data(), bytes.size(), digest, nullptr, EVP_sha1(), nullptr);
  return korvex::protocol::IdentityHex(digest);
}

BatchReading ReadUsageBatch(const XmlElement& method, int64_t now) {
  korvex::protocol::BatchReading checked =
      korvex::protocol::ReadUsageBatch(method.ToWire(), now, Sha1Hex);
  BatchReading reading;
  reading.problem = std::move(checked.problem);
  if (checked.batch) reading.batch = Stored(std::move(*checked.batch));
  return reading;
}

}  // namespace plexon
