/*
 * Assembles a raw HTTP/1.1 POST with a SOAP body. Content-Length is the body's byte count, and a
 * "Connection: close" header is added unless keep-alive is asked for.
 */
#include "soap_post.h"

namespace plexon::testing {

std::string SoapPost(std::string_view path, std::string_view soapAction, std::string_view body,
                     bool keepAlive) {
  std::string request = "POST ";
  request += path;
  request += " HTTP/1.1\r\nHost: 127.0.0.1\r\nSOAPAction: ";
  request += soapAction;
  request += "\r\nContent-Type: text/xml; charset=UTF-8\r\nContent-Length: ";
  request += std::to_string(body.size());
  request += keepAlive ? "\r\n\r\n" : "\r\nConnection: close\r\n\r\n";
  request += body;
  return request;
}

}  // namespace plexon::testing
