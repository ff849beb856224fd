/*
 * Parses an HTTP date with curl's date parser and prints it in UTC, returning the epoch text if
 * any step fails.
 */
#include "webdav/http_date.hpp"

#include <ctime>

#include "net/curl_library.hpp"

namespace orvalin::webdav {

std::string http_date_to_rfc3339(std::string_view http_date) {
  const std::string text(http_date);
  const time_t when = net::curl_library().getdate(text.c_str(), nullptr);
  // The parser reports failure as -1; dates before 1970 are negative too and also read as the
  // epoch.
  if (when < 0) return kEpochRfc3339;
  std::tm utc{};
  if (gmtime_r(&when, &utc) == nullptr) return kEpochRfc3339;
  char out[32];
  if (std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &utc) == 0) return kEpochRfc3339;
  return out;
}

}  // namespace orvalin::webdav
