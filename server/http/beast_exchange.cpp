/*
 * Converts between Beast's parsed messages and the front's own HttpRequest and HttpReply.
 * ToHttpRequest runs once a request is complete and moves the body out of the parser's message.
 * ToBeastResponse builds the message the session writes: the framing headers are set by the front,
 * never taken from the handler. PlainReply builds the short text replies the front sends for its
 * own refusals.
 */
#include "http/beast_exchange.h"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/field.hpp>

#include <utility>

namespace plexon {

namespace http = boost::beast::http;

HttpRequest ToHttpRequest(BeastRequest&& message, std::string remote, bool tls) {
  HttpRequest request;
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  // Only the first '?' splits the target: "/a?b?c" gives path "/a" and query "b?c"; with no '?',
  // substr(0, npos) keeps the whole target and the query stays empty.
  const auto question = request.target.find('?');
  request.path = request.target.substr(0, question);
  if (question != std::string::npos) request.query = request.target.substr(question + 1);
  request.headers.reserve(static_cast<std::size_t>(std::distance(message.begin(), message.end())));
  for (const auto& field : message)
    request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  request.body = std::move(message.body());
  request.remote = std::move(remote);
  request.tls = tls;
  return request;
}

BeastResponse ToBeastResponse(HttpReply reply, unsigned requestVersion, bool keepAlive,
                              bool headRequest) {
  BeastResponse response;
  response.version(11);
  // An interim (1xx) reply is no answer: the front sends exactly one reply per request.
  const bool known = reply.status >= 200 && reply.status <= 599;
  response.result(static_cast<unsigned>(known ? reply.status : 500));
  for (auto& [name, value] : reply.headers) {
    const http::field field = http::string_to_field(name);
    // Skipped so that the handler cannot contradict the Content-Length set below or the close
    // decision the caller passed in.
    if (field == http::field::content_length || field == http::field::transfer_encoding ||
        field == http::field::connection)
      continue;
    response.insert(name, value);
  }
  if (!reply.contentType.empty()) response.set(http::field::content_type, reply.contentType);
  if (!keepAlive) {
    response.set(http::field::connection, "close");
  } else if (requestVersion == 10) {
    response.set(http::field::connection, "keep-alive");
  }
  // 204 carries neither a body nor a length.
  if (response.result() == http::status::no_content) return response;
  // For HEAD the length is still that of the body a GET would get, though no body is attached.
  response.content_length(reply.body.size());
  if (!headRequest) response.body() = std::move(reply.body);
  return response;
}

HttpReply PlainReply(int status, std::string_view text) {
  HttpReply reply;
  reply.status = status;
  reply.body = std::string(text) + "\n";
  return reply;
}

}  // namespace plexon
