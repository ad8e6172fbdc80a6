// Between Beast's messages and the front's own request and reply.
#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <string>
#include <string_view>

#include "http/http_exchange.h"

namespace plexon {

using BeastRequest = boost::beast::http::request<boost::beast::http::string_body>;
using BeastResponse = boost::beast::http::response<boost::beast::http::string_body>;

HttpRequest ToHttpRequest(BeastRequest&& message, std::string remote, bool tls);

// The reply as sent: HTTP/1.1, Content-Length from the body, "Connection: close" when the
// connection ends after it, "Connection: keep-alive" when an HTTP/1.0 client's does not. To a
// HEAD request, the length without the body. A status outside 200..599 becomes 500; a 204 gets no
// length.
BeastResponse ToBeastResponse(HttpReply reply, unsigned requestVersion, bool keepAlive,
                              bool headRequest);

// A short plain-text reply for the front's own refusals.
HttpReply PlainReply(int status, std::string_view text);

}  // namespace plexon
