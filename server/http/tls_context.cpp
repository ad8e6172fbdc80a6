#include "http/tls_context.h"

#include <openssl/ssl.h>

#include <stdexcept>

namespace plexon {

boost::asio::ssl::context MakeServerTlsContext(const std::string& certFile,
                                               const std::string& keyFile) {
  namespace ssl = boost::asio::ssl;
  ssl::context context(ssl::context::tls_server);
  context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                      ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 |
                      ssl::context::single_dh_use);
  // The options above leave out the old versions known today; the floor also holds for any
  // version the library might still enable by default.
  if (SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION) != 1)
    throw std::runtime_error("cannot require TLS 1.2");
  boost::system::error_code error;
  context.use_certificate_chain_file(certFile, error);
  if (error)
    throw std::runtime_error("cannot load the certificate " + certFile + ": " + error.message());
  context.use_private_key_file(keyFile, ssl::context::pem, error);
  if (error) throw std::runtime_error("cannot load the key " + keyFile + ": " + error.message());
  if (SSL_CTX_check_private_key(context.native_handle()) != 1)
    throw std::runtime_error("the key " + keyFile + " does not match the certificate " + certFile);
  return context;
}

}  // namespace plexon
