// SHA-1 digests from the platform's cryptographic provider. One provider object serves one
// operation: it acquires its context when first needed and releases it when destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace korvex::platform {

enum class DigestStep { None, AcquireContext, CreateHash, HashData, GetValue };

struct DigestResult {
  DigestStep failedStep = DigestStep::None;
  uint32_t error = 0;    // the system's error code of the failed step
  std::size_t size = 0;  // size of the digest, also when it did not fit the output
};

class Sha1Provider {
 public:
  Sha1Provider();
  ~Sha1Provider();
  Sha1Provider(const Sha1Provider&) = delete;
  Sha1Provider& operator=(const Sha1Provider&) = delete;

  // Digest of the bytes into `out`; a digest larger than `capacity` is not copied (size tells).
  DigestResult Digest(const uint8_t* data, std::size_t size, uint8_t* out, std::size_t capacity);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace korvex::platform
