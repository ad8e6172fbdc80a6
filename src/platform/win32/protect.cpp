/*
 * Seals and opens byte strings with the Windows data protection API for the current account,
 * computes HMAC-SHA256 through CNG, and wipes memory. Sealing and opening must be given the same
 * purpose label, which is passed as entropy. Each returns 0 or a Windows error or status code, and
 * the output is cleared first, so a failure leaves it empty.
 */
#include "platform/protect.h"

#include <windows.h>
// The crypto headers need windows.h first.
#include <bcrypt.h>
#include <dpapi.h>

#include <climits>

namespace korvex::platform {

namespace {

// A purpose label becomes DPAPI's additional entropy: not a secret, but a sealed form opens
// only with the same one.
DATA_BLOB PurposeBlob(std::string_view purpose) {
  // The blob points into the caller's label without copying it, so the label must outlive the
  // blob's use.
  DATA_BLOB blob{};
  blob.cbData = static_cast<DWORD>(purpose.size());
  blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(purpose.data()));
  return blob;
}

// Never returns 0, so a failure with no recorded error is still told apart from success.
int32_t LastError() {
  const DWORD error = ::GetLastError();
  return error ? static_cast<int32_t>(error) : -1;
}

}  // namespace

// DPAPI seals for the current account whichever root the value goes to.
int32_t ProtectBytes(RegistryRoot, std::string_view purpose, const uint8_t* data, std::size_t size,
                     Bytes& sealed) {
  sealed.clear();
  // DATA_BLOB sizes are DWORDs, so larger inputs are refused; an empty input may be sealed, but
  // opening one is refused below.
  if ((!data && size > 0) || size > UINT_MAX || purpose.size() > UINT_MAX) {
    return ERROR_INVALID_PARAMETER;
  }
  DATA_BLOB in{static_cast<DWORD>(size), const_cast<BYTE*>(data)};
  DATA_BLOB entropy = PurposeBlob(purpose);
  DATA_BLOB out{};
  // An empty purpose passes no entropy at all, so it must be empty again when opening.
  if (!::CryptProtectData(&in, L"", purpose.empty() ? nullptr : &entropy, nullptr, nullptr,
                          CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return LastError();
  }
  // DPAPI allocates out itself, so its bytes are copied and then released with LocalFree.
  sealed.assign(out.pbData, out.pbData + out.cbData);
  ::LocalFree(out.pbData);
  return 0;
}

int32_t UnprotectBytes(std::string_view purpose, const uint8_t* data, std::size_t size,
                       Bytes& clear) {
  clear.clear();
  if (!data || size == 0 || size > UINT_MAX || purpose.size() > UINT_MAX) {
    return ERROR_INVALID_PARAMETER;
  }
  DATA_BLOB in{static_cast<DWORD>(size), const_cast<BYTE*>(data)};
  DATA_BLOB entropy = PurposeBlob(purpose);
  DATA_BLOB out{};
  if (!::CryptUnprotectData(&in, nullptr, purpose.empty() ? nullptr : &entropy, nullptr, nullptr,
                            CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return LastError();
  }
  clear.assign(out.pbData, out.pbData + out.cbData);
  ::SecureZeroMemory(out.pbData, out.cbData);
  ::LocalFree(out.pbData);
  return 0;
}

int32_t HmacSha256(const uint8_t* key, std::size_t keySize, const uint8_t* data, std::size_t size,
                   uint8_t (&mac)[kMacSize]) {
  // CNG takes ULONG lengths, so anything longer is refused before a provider is opened.
  if (keySize > ULONG_MAX || size > ULONG_MAX) return ERROR_INVALID_PARAMETER;
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  NTSTATUS status = ::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr,
                                                  BCRYPT_ALG_HANDLE_HMAC_FLAG);
  if (!BCRYPT_SUCCESS(status)) return static_cast<int32_t>(status);
  BCRYPT_HASH_HANDLE hash = nullptr;
  status = ::BCryptCreateHash(algorithm, &hash, nullptr, 0, const_cast<PUCHAR>(key),
                              static_cast<ULONG>(keySize), 0);
  // Hashing is skipped for empty data, which gives the HMAC of an empty message.
  if (BCRYPT_SUCCESS(status) && size > 0) {
    status = ::BCryptHashData(hash, const_cast<PUCHAR>(data), static_cast<ULONG>(size), 0);
  }
  if (BCRYPT_SUCCESS(status)) status = ::BCryptFinishHash(hash, mac, kMacSize, 0);
  // The hash and the provider are released whatever step failed, and the first failing status is
  // the one returned.
  if (hash) ::BCryptDestroyHash(hash);
  ::BCryptCloseAlgorithmProvider(algorithm, 0);
  return BCRYPT_SUCCESS(status) ? 0 : static_cast<int32_t>(status);
}

void WipeBytes(void* data, std::size_t size) {
  if (data && size) ::SecureZeroMemory(data, size);
}

}  // namespace korvex::platform
