#pragma once
// HTTP transfers over libcurl, the same way everywhere: libcurl initialised
// once for the process, only http and https (also across redirects), a connect
// time-out, a low-speed limit that gives up on a stalled transfer, an optional
// overall time-out and an optional cap on the body. Bodies are handed over
// block by block as they arrive, or collected.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace orvalin::net {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct BasicAuth {
  std::string username;
  std::string password;
};

struct Request {
  std::string url;
  std::string method = "GET";  // any method, PROPFIND too
  HeaderList headers;          // a value with CR or LF is refused
  std::optional<std::string> body;
  std::optional<BasicAuth> basic_auth;
  int max_redirects = 10;  // 0: redirects are answers
  bool accept_encoding = false;
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(15)};
  std::chrono::milliseconds total_timeout{0};  // 0: none (a song may stream for minutes)
  // Less than this many bytes a second for this long ends the transfer.
  long low_speed_bytes = 1;
  std::chrono::seconds low_speed_time{30};
  std::size_t max_body = 0;  // 0: no cap
};

enum class Outcome {
  Complete,   // an answer with its whole body, whatever its status
  NoAnswer,   // no status line: refused, unreachable, timed out before answering
  BrokenOff,  // answered, then the body broke off, stalled or timed out
  Stopped,    // the caller stopped it
  TooLarge,   // the body passed max_body
};

struct Response {
  Outcome outcome = Outcome::NoAnswer;
  long status = 0;
  std::string status_text;
  std::string url;  // after redirects
  HeaderList headers;
  std::string error;  // libcurl's words, for the log
};

struct Handlers {
  // Each body block with the answer's status; false stops the transfer.
  std::function<bool(long status, std::span<const std::uint8_t> block)> on_block;
  // Polled at least once a second, also while nothing arrives.
  std::function<bool()> should_stop;
};

// Opens libcurl and sets it up for the process, once. Transfers call it themselves; code
// that uses libcurl's other parts (its URL parser) calls it first.
void init();

Response perform(const Request& request, const Handlers& handlers);

// The whole body into `body` (within request.max_body).
Response fetch(const Request& request, std::string& body);

}  // namespace orvalin::net
