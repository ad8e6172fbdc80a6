/*
 * Creates a new temporary folder, generates a P-256 key, builds a self-signed certificate for
 * localhost that is valid from a minute ago until a day from now, and writes both as PEM files
 * into that folder. RemoveTestCertificate deletes the folder again. The unique_ptr deleters free
 * the OpenSSL objects and close the files on every way out, including when Require throws
 * std::runtime_error.
 */
#include "test_certificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace plexon::testing {

namespace {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct FileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

void Require(bool good, const char* what) {
  if (!good) throw std::runtime_error(std::string("test certificate: ") + what);
}

}  // namespace

TestCertificate MakeTestCertificate() {
  std::string pattern = (std::filesystem::temp_directory_path() / "front-tls-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, so afterwards pattern holds the name of the folder it
  // created; this needs the writable buffer from data().
  Require(mkdtemp(pattern.data()) != nullptr, "no folder");
  TestCertificate result{pattern, pattern + "/cert.pem", pattern + "/key.pem"};

  std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen("P-256"));
  Require(key != nullptr, "no key");
  std::unique_ptr<X509, CertFree> cert(X509_new());
  Require(cert != nullptr, "no certificate");
  // The version field counts from zero, so 2 marks an X.509 v3 certificate.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // The start is set 60 seconds back so that a check made right away does not fail when the clock
  // is slightly behind.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  // The issuer is the subject itself, and the signature below uses the certificate's own key,
  // which makes it self-signed.
  X509_set_issuer_name(cert.get(), name);
  Require(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "cannot sign");

  std::unique_ptr<std::FILE, FileClose> certOut(std::fopen(result.certFile.c_str(), "w"));
  Require(certOut && PEM_write_X509(certOut.get(), cert.get()) == 1,
          "cannot write the certificate");
  std::unique_ptr<std::FILE, FileClose> keyOut(std::fopen(result.keyFile.c_str(), "w"));
  Require(keyOut && PEM_write_PrivateKey(keyOut.get(), key.get(), nullptr, nullptr, 0, nullptr,
                                         nullptr) == 1,
          "cannot write the key");
  return result;
}

void RemoveTestCertificate(const TestCertificate& certificate) {
  std::error_code ignored;
  std::filesystem::remove_all(certificate.folder, ignored);
}

}  // namespace plexon::testing
