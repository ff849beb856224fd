#pragma once
#include <string>
#include <string_view>

namespace orvalin::webdav {

struct TargetUrl {
  std::string url;      // what is requested
  std::string for_log;  // the same without user information, query or fragment
};

// The base URL without its trailing slashes, one "/", then `path` without its
// leading slashes. Folder names arrive both as the server's percent-encoded hrefs
// and decoded (with spaces, CJK, "#"...); characters that cannot stand in a URL
// are percent-encoded and existing escapes are kept. Only absolute http and https
// URLs are accepted; anything else throws WebDAVError.
TargetUrl target_url(std::string_view base_url, std::string_view path);

}  // namespace orvalin::webdav
