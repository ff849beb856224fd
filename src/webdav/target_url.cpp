/*
 * Builds the request URL from a base and a path: both are escaped by different rules, joined with
 * one slash and handed to libcurl's URL parser. The parsed handle then yields the two forms of the
 * result, first the full URL and then, once the private parts are cleared, the one for the log.
 * All libcurl calls go through the table returned by net::curl_library().
 */
#include "webdav/target_url.hpp"

#include <memory>

#include "net/curl_library.hpp"

#include "webdav/webdav_error.hpp"

namespace orvalin::webdav {
namespace {

struct UrlFree {
  void operator()(CURLU* url) const { net::curl_library().url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlFree>;

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Bytes no URL may hold literally: controls, space, non-ASCII and the few ASCII
// characters the URL standard escapes in paths.
bool must_escape(unsigned char c) {
  return c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
         c == '{' || c == '|' || c == '}';
}

// In the folder path "?" and "#" are parts of a name, not a query or a fragment,
// and a "%" that starts no escape is a literal percent sign.
std::string escape(std::string_view text, bool is_path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, because a plain char may be negative for bytes from 0x80 up and would then index
    // outside kHex.
    const auto c = static_cast<unsigned char>(text[i]);
    bool escape_it = must_escape(c);
    if (is_path && (c == '?' || c == '#')) escape_it = true;
    if (is_path && c == '%' && !(i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2]))) {
      escape_it = true;
    }
    if (escape_it) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0f];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Gives "" both for a part the URL lacks and for a failed call. The string libcurl allocates is
// copied, then released with libcurl's own free.
std::string get_part(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  if (net::curl_library().url_get(url, part, &value, 0) != CURLUE_OK || value == nullptr) return {};
  std::string out(value);
  net::curl_library().free(value);
  return out;
}

}  // namespace

TargetUrl target_url(std::string_view base_url, std::string_view path) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  const std::string joined = escape(base_url, false) + "/" + escape(path, true);

  UrlHandle url(net::curl_library().url());
  if (!url) throw WebDAVError("内存不足");
  if (net::curl_library().url_set(url.get(), CURLUPART_URL, joined.c_str(), 0) != CURLUE_OK) {
    throw WebDAVError("不是绝对 URL");
  }
  const std::string scheme = get_part(url.get(), CURLUPART_SCHEME);
  if (scheme != "http" && scheme != "https") throw WebDAVError("不支持的协议: " + scheme);

  TargetUrl target;
  // Must be read before the parts below are cleared, as they are removed from this same handle;
  // the request still needs its query and user information.
  target.url = get_part(url.get(), CURLUPART_URL);
  net::curl_library().url_set(url.get(), CURLUPART_USER, nullptr, 0);
  net::curl_library().url_set(url.get(), CURLUPART_PASSWORD, nullptr, 0);
  net::curl_library().url_set(url.get(), CURLUPART_QUERY, nullptr, 0);
  net::curl_library().url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);
  target.for_log = get_part(url.get(), CURLUPART_URL);
  if (target.url.empty()) throw WebDAVError("不是绝对 URL");
  return target;
}

}  // namespace orvalin::webdav
