// A self-signed certificate and its key, made for a test in a folder of its own, so that TLS
// tests need neither files in the tree nor the openssl program.
#pragma once

#include <string>

namespace plexon::testing {

struct TestCertificate {
  std::string folder;
  std::string certFile;  // PEM
  std::string keyFile;   // PEM, unencrypted
};

// A P-256 key and a certificate for "localhost", valid for a day. Throws std::runtime_error.
TestCertificate MakeTestCertificate();

// Removes the folder and both files.
void RemoveTestCertificate(const TestCertificate& certificate);

}  // namespace plexon::testing
