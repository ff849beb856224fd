// The WebDAV multistatus parser: any reply body gives entries or a WebDAVError.
#include <string_view>

#include "webdav/multistatus.hpp"
#include "webdav/webdav_entry.hpp"
#include "webdav/webdav_error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    auto entries =
        orvalin::webdav::parse_multistatus(std::string_view(reinterpret_cast<const char*>(data), size));
    (void)orvalin::webdav::to_json(entries);
  } catch (const orvalin::webdav::WebDAVError&) {
  }
  return 0;
}
