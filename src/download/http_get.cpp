#include "download/http_get.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include <curl/curl.h>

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

struct Transfer {
  CURL* curl = nullptr;
  const GetHandlers* handlers = nullptr;
  bool bad_status = false;
  bool stopped = false;
};

size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) {
    t->bad_status = true;
    return 0;
  }
  if (t->handlers->should_stop && t->handlers->should_stop()) {
    t->stopped = true;
    return 0;
  }
  std::size_t n = size * count;
  if (t->handlers->on_block && !t->handlers->on_block({reinterpret_cast<const std::uint8_t*>(data), n})) {
    t->stopped = true;
    return 0;
  }
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->handlers->should_stop && t->handlers->should_stop()) {
    t->stopped = true;
    return 1;
  }
  return 0;
}

}  // namespace

GetResult http_get(const std::string& url, const GetHandlers& handlers) {
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  GetResult result;
  // Download addresses always name their scheme; curl would otherwise guess
  // one and look a bare word up as a host name.
  if (!has_http_scheme(url)) {
    result.error = "not an http(s) address";
    return result;
  }
  CURL* curl = curl_easy_init();
  if (!curl) {
    result.error = "curl_easy_init failed";
    return result;
  }
  Transfer t{curl, &handlers};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, low_speed_seconds());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);

  CURLcode code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  curl_easy_cleanup(curl);
  if (code != CURLE_OK) result.error = curl_easy_strerror(code);

  if (t.stopped) {
    result.outcome = GetOutcome::Stopped;
  } else if (t.bad_status || (result.status != 0 && result.status != 200)) {
    result.outcome = GetOutcome::BadStatus;
  } else if (result.status == 0) {
    result.outcome = GetOutcome::NoAnswer;
  } else if (code != CURLE_OK) {
    result.outcome = GetOutcome::BrokenOff;
  } else {
    result.outcome = GetOutcome::Complete;
  }
  return result;
}

}  // namespace orvalin::download
