#pragma once
// A plain GET over libcurl that hands the body over block by block as it
// arrives. Only the caller's headers are sent and no byte ranges asked for; a server that
// stops answering is given up after a low-speed limit rather than waited on
// for ever.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace orvalin::download {

enum class GetOutcome {
  Complete,   // status 200 and the whole body as the server framed it
  NoAnswer,   // no response: connection refused, time-out before the status line
  BadStatus,  // a status other than 200; no block was handed over
  BrokenOff,  // status 200, but the body broke off or stalled
  Stopped,    // the caller asked to stop
};

struct GetResult {
  GetOutcome outcome = GetOutcome::NoAnswer;
  long status = 0;
  std::string error;  // curl's words, for the log
};

struct GetHandlers {
  // Receives each body block of a 200 answer; false stops the transfer.
  std::function<bool(std::span<const std::uint8_t>)> on_block;
  // Polled while waiting, so that a stalled transfer can be abandoned at once.
  std::function<bool()> should_stop;
};

using GetHeaders = std::vector<std::pair<std::string, std::string>>;

// `headers` are what the drive asks of its download clients (a User-Agent).
GetResult http_get(const std::string& url, const GetHandlers& handlers, const GetHeaders& headers = {});

}  // namespace orvalin::download
