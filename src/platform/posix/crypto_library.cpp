#include "platform/posix/crypto_library.h"

#include <openssl/crypto.h>

namespace korvex::platform {

void PrepareCryptoLibrary() {
  // OpenSSL settles this once per process: whoever starts it first decides. A host that started
  // it earlier keeps its own choice.
  static const bool prepared = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
  (void)prepared;
}

}  // namespace korvex::platform
