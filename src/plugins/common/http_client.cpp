/*
 * Translates a plugin's request for the net layer, runs it and moves the answer back. An outcome
 * other than Complete becomes an exception, while the HTTP status is handed on without being
 * judged.
 */
#include "plugins/common/http_client.hpp"

#include <stdexcept>

#include "net/http.hpp"

namespace orvalin::plugins {

HttpResponse http_exchange(const HttpRequest& req) {
  net::Request request;
  request.url = req.url;
  request.method = req.method;
  request.body = req.body;
  request.accept_encoding = true;
  for (const auto& [k, v] : req.headers) {
    // A line break would start another header line, and a colon in the name would shift where the
    // value begins.
    if (k.find_first_of("\r\n:") != std::string::npos || v.find_first_of("\r\n") != std::string::npos)
      throw std::runtime_error("invalid header: " + k);
    request.headers.emplace_back(k, v);
  }
  if (req.timeout_ms > 0) {
    request.total_timeout = std::chrono::milliseconds(req.timeout_ms);
    request.connect_timeout = std::chrono::milliseconds(req.timeout_ms);
  } else {
    // Without a limit on the whole exchange, connecting is still bounded, so an unreachable host
    // fails after 30 seconds.
    request.connect_timeout = std::chrono::seconds(30);
  }
  request.max_body = req.max_body;

  HttpResponse resp;
  net::Response answer = net::fetch(request, resp.body);
  if (answer.outcome == net::Outcome::TooLarge) throw std::runtime_error("response body too large");
  if (answer.outcome != net::Outcome::Complete)
    throw std::runtime_error("error sending request: " + answer.error);
  resp.status = answer.status;
  resp.status_text = std::move(answer.status_text);
  resp.url = std::move(answer.url);
  resp.headers = std::move(answer.headers);
  return resp;
}

}  // namespace orvalin::plugins
