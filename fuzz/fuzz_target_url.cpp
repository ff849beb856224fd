// The WebDAV target-URL join: a base URL and a folder path (split at the first
// newline) join into an http(s) URL whose logged form keeps no credentials, or
// are refused.
#include <cstdlib>
#include <string_view>

#include "webdav/target_url.hpp"
#include "webdav/webdav_error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto cut = input.find('\n');
  std::string_view base = input.substr(0, cut);
  std::string_view path = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
  try {
    auto target = orvalin::webdav::target_url(base, path);
    if (!target.url.starts_with("http://") && !target.url.starts_with("https://")) std::abort();
    if (target.for_log.find('@') != std::string::npos &&
        target.for_log.find('@') < target.for_log.find('/', 8))
      std::abort();  // user information in a log line
  } catch (const orvalin::webdav::WebDAVError&) {
  }
  return 0;
}
