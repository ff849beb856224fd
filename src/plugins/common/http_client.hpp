#pragma once
// One HTTP exchange over libcurl, restricted to http and https (also across
// redirects), for the page's requests and the updater.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvalin::plugins {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string url;
  std::string method = "GET";
  HeaderList headers;
  std::optional<std::string> body;
  long timeout_ms = 0;       // 0: no limit
  std::size_t max_body = 0;  // 0: no limit; larger bodies fail the request
};

struct HttpResponse {
  long status = 0;
  std::string status_text;
  std::string url;  // after redirects
  HeaderList headers;
  std::string body;
};

// Throws std::runtime_error with curl's reason on a transport failure.
HttpResponse http_exchange(const HttpRequest& request);

}  // namespace orvalin::plugins
