// The TLS settings of the asynchronous front: TLS 1.2 and later only, the certificate chain and
// key from PEM files.
#pragma once

#include <boost/asio/ssl/context.hpp>
#include <string>

namespace plexon {

// Throws std::runtime_error naming the file that could not be loaded.
boost::asio::ssl::context MakeServerTlsContext(const std::string& certFile,
                                               const std::string& keyFile);

}  // namespace plexon
