/*
 * Computes SHA-1 digests through the older CryptoAPI, acquiring a verify-only provider on first
 * use and keeping it until the object is destroyed. Each failure reports the step that failed with
 * its error code. A digest larger than the capacity still reports its size but copies nothing.
 */
#include "platform/sha1.h"

#include <windows.h>
// wincrypt.h needs windows.h first.
#include <wincrypt.h>

namespace korvex::platform {

struct Sha1Provider::State {
  HCRYPTPROV provider = 0;
};

Sha1Provider::Sha1Provider() : state_(std::make_unique<State>()) {}

Sha1Provider::~Sha1Provider() {
  if (state_->provider) ::CryptReleaseContext(state_->provider, 0);
}

DigestResult Sha1Provider::Digest(const uint8_t* data, std::size_t size, uint8_t* out,
                                  std::size_t capacity) {
  // After a failed acquire the provider stays 0, so the next call tries again.
  if (!state_->provider && !::CryptAcquireContextW(&state_->provider, nullptr, MS_ENHANCED_PROV_W,
                                                   PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
    state_->provider = 0;
    return {DigestStep::AcquireContext, ::GetLastError(), 0};
  }
  HCRYPTHASH hash = 0;
  // Each call makes its own hash object from the shared provider and destroys it before returning.
  if (!::CryptCreateHash(state_->provider, CALG_SHA1, 0, 0, &hash)) {
    return {DigestStep::CreateHash, ::GetLastError(), 0};
  }
  DigestResult result;
  BYTE digest[64];
  DWORD length = sizeof digest;
  if (!::CryptHashData(hash, data, static_cast<DWORD>(size), 0)) {
    result = {DigestStep::HashData, ::GetLastError(), 0};
  } else if (!::CryptGetHashParam(hash, HP_HASHVAL, digest, &length, 0)) {
    result = {DigestStep::GetValue, ::GetLastError(), 0};
  } else {
    result.size = length;
    // SHA-1 gives 20 bytes, so any capacity of 20 or more receives the digest.
    if (length <= capacity) {
      for (DWORD i = 0; i < length; ++i)
        out[i] = digest[i];
    }
  }
  ::CryptDestroyHash(hash);
  return result;
}

}  // namespace korvex::platform
