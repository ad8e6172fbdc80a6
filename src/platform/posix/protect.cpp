/*
 * Seals and opens byte strings with AES-256-GCM under a 32-byte key kept in a file next to the
 * store database of each registry root. ProtectBytes gets the key through KeyFor, creating it on
 * first use. It then writes a header, a random nonce, the cipher text and the tag. UnprotectBytes
 * takes the root from the sealed header and only loads an existing key. It verifies the purpose
 * and header together with the cipher text. Every public function first calls PrepareCryptoLibrary
 * and returns 0 or an errno-style code.
 */
#include "platform/protect.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "platform/posix/crypto_library.h"
#include "platform/posix/descriptor.h"
#include "platform/posix/store_paths.h"

namespace korvex::platform {

namespace {

// Sealed form: format byte, key byte (which root's key file), nonce, cipher text, tag. The
// purpose and the two leading bytes are authenticated with the cipher text.
constexpr uint8_t kFormat = 1;
constexpr uint8_t kUserKey = 'U';
constexpr uint8_t kMachineKey = 'M';
constexpr std::size_t kHeaderSize = 2;
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// Thirty bytes in all, so five clear bytes seal to 35.
constexpr std::size_t kOverhead = kHeaderSize + kNonceSize + kTagSize;

constexpr mode_t kKeyFileMode = S_IRUSR | S_IWUSR;

// Wipes itself on destruction, so every early return still clears the key from the stack.
struct Key {
  uint8_t bytes[kKeySize];
  ~Key() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

struct CipherDeleter {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter>;

// Empty when the root has no database path; KeyFor turns that into ENOENT.
std::string KeyFilePath(RegistryRoot root) {
  const std::string database = StoreDatabasePath(root);
  return database.empty() ? database : database + kStoreKeyFileSuffix;
}

// Creates missing parents first, from the top down, each with the same mode; "/a/b" creates "/a"
// and then "/a/b". The slash > 0 test stops at the leading "/". EEXIST is accepted because another
// process may create a level at the same moment.
int32_t MakeDirectories(const std::string& directory, mode_t mode) {
  if (directory.empty()) return 0;
  struct stat info {};
  if (::stat(directory.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
  const std::size_t slash = directory.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (const int32_t code = MakeDirectories(directory.substr(0, slash), mode)) return code;
  }
  if (::mkdir(directory.c_str(), mode) != 0 && errno != EEXIST) return errno;
  return 0;
}

// Loops because write may take only part of the buffer, and retries when a signal interrupts it.
int32_t WriteAll(int fd, const uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

int32_t ReadAll(int fd, uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t got = ::read(fd, data, size);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // End of file before size bytes arrived: the key file is shorter than expected.
    if (got == 0) return EIO;
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return 0;
}

// A key is used only from a regular file of the right size that belongs to this account and
// grants nobody else any access: a key that others could read, or could have planted, is refused.
int32_t LoadKey(const std::string& path, Key& key) {
  // O_NOFOLLOW refuses a symbolic link placed at the key's name.
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return errno;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return errno;
  if (!S_ISREG(info.st_mode) || info.st_size != static_cast<off_t>(kKeySize)) return EINVAL;
  if (info.st_uid != ::geteuid() || (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) return EACCES;
  return ReadAll(fd.get(), key.bytes, kKeySize);
}

// O_EXCL makes this fail with EEXIST when the name exists, which CreateKey relies on. On any
// failure the partly written file is removed.
int32_t WriteNewFile(const std::string& path, const Key& key) {
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kKeyFileMode);
  if (fd < 0) return errno;
  // The umask can only have taken bits away; the mode must be exactly owner read and write.
  int32_t code = ::fchmod(fd, kKeyFileMode) == 0 ? 0 : errno;
  if (code == 0) code = WriteAll(fd, key.bytes, kKeySize);
  // Flushed before close so the key is on disk before CreateKey links it to its real name.
  if (code == 0 && ::fsync(fd) != 0) code = errno;
  if (::close(fd) != 0 && code == 0) code = errno;
  if (code != 0) ::unlink(path.c_str());
  return code;
}

// The new key goes to a private temporary file first and is then linked to its name, which fails
// if the name exists: nobody ever reads a partial key, and when two processes create it at once,
// one key wins and both use it.
int32_t CreateKey(const std::string& path, RegistryRoot root) {
  const std::size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    // The machine's directory also holds the database that every account reads.
    const mode_t mode = root == RegistryRoot::LocalMachine ? 0755 : 0700;
    if (const int32_t code = MakeDirectories(path.substr(0, slash), mode)) return code;
  }
  // Eight random bytes become sixteen hex digits, so processes creating at once write to different
  // temporary names.
  Key key;
  uint8_t tag[8];
  if (RAND_bytes(key.bytes, kKeySize) != 1 || RAND_bytes(tag, sizeof tag) != 1) return EIO;
  std::string temporary = path + ".new-";
  for (const uint8_t byte : tag) {
    temporary += "0123456789abcdef"[byte >> 4];
    temporary += "0123456789abcdef"[byte & 15];
  }
  int32_t code = WriteNewFile(temporary, key);
  if (code != 0) return code;
  // link fails with EEXIST when the name already exists, leaving the earlier key in place.
  if (::link(temporary.c_str(), path.c_str()) != 0) {
    code = errno;
    // A file system without hard links: create the name itself, exclusively.
    if (code == EPERM || code == ENOTSUP || code == EOPNOTSUPP || code == ENOSYS) {
      code = WriteNewFile(path, key);
    }
    if (code == EEXIST) code = 0;  // another process was first; its key is the one
  }
  ::unlink(temporary.c_str());
  return code;
}

// After a create, the key is read back from the file rather than used from memory. When two
// processes race, both then use the winner's key, and the owner and mode checks apply to it too.
int32_t KeyFor(RegistryRoot root, bool create, Key& key) {
  const std::string path = KeyFilePath(root);
  if (path.empty()) return ENOENT;
  int32_t code = LoadKey(path, key);
  if (code == ENOENT && create) {
    code = CreateKey(path, root);
    if (code == 0) code = LoadKey(path, key);
  }
  return code;
}

// A null output pointer makes the update feed additional authenticated data instead of text. Empty
// input is skipped.
bool AddAuthenticated(EVP_CIPHER_CTX* context, bool encrypt, const uint8_t* data,
                      std::size_t size) {
  if (size == 0) return true;
  int ignored = 0;
  return (encrypt
              ? EVP_EncryptUpdate(context, nullptr, &ignored, data, static_cast<int>(size))
              : EVP_DecryptUpdate(context, nullptr, &ignored, data, static_cast<int>(size))) == 1;
}

}  // namespace

int32_t ProtectBytes(RegistryRoot root, std::string_view purpose, const uint8_t* data,
                     std::size_t size, Bytes& sealed) {
  PrepareCryptoLibrary();
  sealed.clear();
  // The size limit keeps kOverhead + size within an int for the cipher calls. sealed was already
  // cleared, so any failure leaves it empty.
  if ((!data && size > 0) || size > INT_MAX - kOverhead || purpose.size() > INT_MAX) {
    return EINVAL;
  }
  Key key;
  if (const int32_t code = KeyFor(root, true, key)) return code;

  // For five clear bytes: nonce at offset 2, text at 14, tag at 19 through 34.
  Bytes out(kOverhead + size);
  out[0] = kFormat;
  out[1] = root == RegistryRoot::LocalMachine ? kMachineKey : kUserKey;
  uint8_t* nonce = out.data() + kHeaderSize;
  uint8_t* text = nonce + kNonceSize;
  uint8_t* tag = text + size;
  if (RAND_bytes(nonce, kNonceSize) != 1) return EIO;

  const Cipher context(EVP_CIPHER_CTX_new());
  int length = 0;
  int last = 0;
  // Purpose first, then header, as additional data before the text. UnprotectBytes must feed them
  // in the same order, or the tag will not match.
  const bool done =
      context &&
      EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
      EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.bytes, nonce) == 1 &&
      AddAuthenticated(context.get(), true, reinterpret_cast<const uint8_t*>(purpose.data()),
                       purpose.size()) &&
      AddAuthenticated(context.get(), true, out.data(), kHeaderSize) &&
      (size == 0 ||
       EVP_EncryptUpdate(context.get(), text, &length, data, static_cast<int>(size)) == 1) &&
      EVP_EncryptFinal_ex(context.get(), text + length, &last) == 1 &&
      static_cast<std::size_t>(length + last) == size &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) == 1;
  if (!done) return EIO;
  // out is swapped in only on success.
  sealed.swap(out);
  return 0;
}

int32_t UnprotectBytes(std::string_view purpose, const uint8_t* data, std::size_t size,
                       Bytes& clear) {
  PrepareCryptoLibrary();
  clear.clear();
  // Anything shorter than 30 bytes cannot hold a header, nonce and tag.
  if (!data || size < kOverhead || size > INT_MAX || purpose.size() > INT_MAX) return EINVAL;
  if (data[0] != kFormat || (data[1] != kUserKey && data[1] != kMachineKey)) return EINVAL;
  // The root comes from the sealed bytes, so the caller needs no record of which key sealed them.
  const RegistryRoot root =
      data[1] == kMachineKey ? RegistryRoot::LocalMachine : RegistryRoot::CurrentUser;
  Key key;
  // create is false: a missing key file returns ENOENT instead of making a fresh key that could
  // open nothing.
  if (const int32_t code = KeyFor(root, false, key)) return code;

  const uint8_t* nonce = data + kHeaderSize;
  const uint8_t* text = nonce + kNonceSize;
  const std::size_t textSize = size - kOverhead;
  uint8_t tag[kTagSize];
  std::memcpy(tag, text + textSize, kTagSize);

  Bytes out(textSize + 1);  // never empty, so that data() is a valid destination
  const Cipher context(EVP_CIPHER_CTX_new());
  int length = 0;
  int last = 0;
  const bool done =
      context &&
      EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
      EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.bytes, nonce) == 1 &&
      AddAuthenticated(context.get(), false, reinterpret_cast<const uint8_t*>(purpose.data()),
                       purpose.size()) &&
      AddAuthenticated(context.get(), false, data, kHeaderSize) &&
      (textSize == 0 || EVP_DecryptUpdate(context.get(), out.data(), &length, text,
                                          static_cast<int>(textSize)) == 1) &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1 &&
      EVP_DecryptFinal_ex(context.get(), out.data() + length, &last) == 1 &&
      static_cast<std::size_t>(length + last) == textSize;
  // A tag mismatch makes the final step fail. out may already hold unverified clear text, so it is
  // wiped.
  if (!done) {
    OPENSSL_cleanse(out.data(), out.size());
    return EBADMSG;
  }
  // Drops the spare byte added above.
  out.resize(textSize);
  clear.swap(out);
  return 0;
}

int32_t HmacSha256(const uint8_t* key, std::size_t keySize, const uint8_t* data, std::size_t size,
                   uint8_t (&mac)[kMacSize]) {
  // Gives HMAC a non-null pointer when the key or the data is empty.
  static const uint8_t kNothing = 0;
  PrepareCryptoLibrary();
  if (keySize > INT_MAX) return EINVAL;
  unsigned int length = 0;
  // Fails unless the MAC length written equals kMacSize.
  if (!HMAC(EVP_sha256(), keySize ? key : &kNothing, static_cast<int>(keySize),
            size ? data : &kNothing, size, mac, &length) ||
      length != kMacSize) {
    return EIO;
  }
  return 0;
}

// Does nothing for a null pointer or zero size.
void WipeBytes(void* data, std::size_t size) {
  if (data && size) OPENSSL_cleanse(data, size);
}

}  // namespace korvex::platform
