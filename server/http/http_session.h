// One accepted connection of the asynchronous front, plain or TLS: it reads requests one at a
// time under deadlines, checks their framing, has the workers run the handler and writes the
// replies in order.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <optional>
#include <string>

#include "http/address_quota.h"
#include "http/front_context.h"
#include "http/http_exchange.h"

namespace plexon {

// With `refusal`, the connection gets that reply at once and is closed, no request read.
void StartPlainSession(boost::asio::ip::tcp::socket socket, FrontContext& context,
                       std::string remote, AddressQuota::Ticket ticket,
                       std::optional<HttpReply> refusal);

void StartTlsSession(boost::asio::ip::tcp::socket socket, boost::asio::ssl::context& tls,
                     FrontContext& context, std::string remote, AddressQuota::Ticket ticket);

}  // namespace plexon
