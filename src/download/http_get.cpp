#include "download/http_get.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <string_view>

#include "net/http.hpp"

namespace orvalin::download {
namespace {

constexpr long kConnectTimeoutSeconds = 15;
constexpr long kLowSpeedBytesPerSecond = 1;

// How long a transfer may deliver (almost) nothing before it is given up. Tests
// shorten it through the environment so that a stalled server fails quickly.
long low_speed_seconds() {
  static const long seconds = [] {
    if (const char* v = std::getenv("ORVALIN_HTTP_STALL_SECONDS")) {
      long n = std::strtol(v, nullptr, 10);
      if (n > 0) return n;
    }
    return 30L;
  }();
  return seconds;
}

bool has_http_scheme(std::string_view url) {
  auto starts = [&](std::string_view prefix) {
    return url.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), url.begin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
  };
  return starts("http://") || starts("https://");
}

}  // namespace

GetResult http_get(const std::string& url, const GetHandlers& handlers, const GetHeaders& headers) {
  GetResult result;
  // Download addresses always name their scheme; curl would otherwise guess
  // one and look a bare word up as a host name.
  if (!has_http_scheme(url)) {
    result.error = "not an http(s) address";
    return result;
  }
  net::Request request;
  request.url = url;
  request.headers = headers;
  request.max_redirects = 5;
  request.connect_timeout = std::chrono::seconds(kConnectTimeoutSeconds);
  request.low_speed_bytes = kLowSpeedBytesPerSecond;
  request.low_speed_time = std::chrono::seconds(low_speed_seconds());
  bool bad_status = false;
  net::Handlers transfer;
  transfer.should_stop = handlers.should_stop;
  transfer.on_block = [&](long status, std::span<const std::uint8_t> block) {
    if (status != 200) {
      bad_status = true;
      return false;
    }
    return !handlers.on_block || handlers.on_block(block);
  };
  net::Response response = net::perform(request, transfer);
  result.status = response.status;
  result.error = response.error;

  if (bad_status ||
      (response.status != 0 && response.status != 200 && response.outcome != net::Outcome::Stopped)) {
    result.outcome = GetOutcome::BadStatus;
  } else if (response.outcome == net::Outcome::Stopped) {
    result.outcome = GetOutcome::Stopped;
  } else if (response.outcome == net::Outcome::NoAnswer) {
    result.outcome = GetOutcome::NoAnswer;
  } else if (response.outcome == net::Outcome::Complete) {
    result.outcome = GetOutcome::Complete;
  } else {
    result.outcome = GetOutcome::BrokenOff;
  }
  return result;
}

}  // namespace orvalin::download
