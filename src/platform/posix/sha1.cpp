/*
 * Computes SHA-1 digests through OpenSSL's EVP interface. One digest context and one fetched SHA-1
 * algorithm live in a private State; the first Digest call creates them and later calls reuse
 * them. Each call re-initialises the context, hashes one buffer and copies the value out. A
 * failing step returns which step it was and the error taken from OpenSSL's queue. The destructor
 * frees both objects.
 */
#include "platform/sha1.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include "platform/posix/crypto_library.h"

namespace korvex::platform {

struct Sha1Provider::State {
  EVP_MD_CTX* context = nullptr;
  // Fetched once: naming the digest at every start looks it up in the providers each time, which
  // costs more than hashing a usage-log line.
  EVP_MD* digest = nullptr;
};

Sha1Provider::Sha1Provider() : state_(std::make_unique<State>()) {
  PrepareCryptoLibrary();
}

Sha1Provider::~Sha1Provider() {
  EVP_MD_CTX_free(state_->context);
  EVP_MD_free(state_->digest);
}

DigestResult Sha1Provider::Digest(const uint8_t* data, std::size_t size, uint8_t* out,
                                  std::size_t capacity) {
  DigestResult result;
  // Created only once; a context left from an earlier failed call is reused, because the init step
  // below resets it on every call.
  if (!state_->context && !(state_->context = EVP_MD_CTX_new())) {
    return {DigestStep::AcquireContext, static_cast<uint32_t>(ERR_get_error()), 0};
  }
  if (!state_->digest && !(state_->digest = EVP_MD_fetch(nullptr, "SHA1", nullptr))) {
    return {DigestStep::CreateHash, static_cast<uint32_t>(ERR_get_error()), 0};
  }
  if (EVP_DigestInit_ex2(state_->context, state_->digest, nullptr) != 1) {
    return {DigestStep::CreateHash, static_cast<uint32_t>(ERR_get_error()), 0};
  }
  if (EVP_DigestUpdate(state_->context, data, size) != 1) {
    return {DigestStep::HashData, static_cast<uint32_t>(ERR_get_error()), 0};
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(state_->context, digest, &length) != 1) {
    return {DigestStep::GetValue, static_cast<uint32_t>(ERR_get_error()), 0};
  }
  result.size = length;
  // When capacity is too small, out is left untouched but size still reports the needed length (20
  // bytes for SHA-1), so the caller can compare size with capacity.
  if (length <= capacity) {
    for (unsigned int i = 0; i < length; ++i)
      out[i] = digest[i];
  }
  return result;
}

}  // namespace korvex::platform
