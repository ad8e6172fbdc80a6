/*
 * Adapts the protocol's usage-batch reader to this server: the method element is turned into the
 * neutral wire form, and hashing uses OpenSSL's SHA-1.
 */
#include "services/usage_batch.h"

#include <openssl/evp.h>

#include "protocol/identity.h"
#include "protocol/request_reader.h"

namespace plexon {

std::string Sha1Hex(std::string_view bytes) {
  uint8_t digest[korvex::protocol::kDigestSize] = {};
  EVP_Digest(bytes.data(), bytes.size(), digest, nullptr, EVP_sha1(), nullptr);
  return korvex::protocol::IdentityHex(digest);
}

BatchReading ReadUsageBatch(const XmlElement& method, int64_t now) {
  return korvex::protocol::ReadUsageBatch(method.ToWire(), now, Sha1Hex);
}

}  // namespace plexon
