#pragma once
// WebDAV folder listings for the page's two WebDAV commands.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "webdav/webdav_entry.hpp"
#include "webdav/webdav_error.hpp"

namespace orvalin::webdav {

struct BasicCredentials {
  std::string username;
  std::string password;
};

// The page waits for every listing, so an unreachable host must fail in seconds,
// not after the system's TCP retries; a slow but live server still gets minutes.
struct RequestLimits {
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(10)};
  std::chrono::milliseconds total_timeout{std::chrono::seconds(120)};
  // A folder of tens of thousands of entries stays well below this.
  std::size_t max_body = 32 * 1024 * 1024;
};

// Short-lived: one per command call, holding nothing between calls.
class WebDAVClient {
 public:
  // `base_url` is kept as given and only checked when a request is made.
  WebDAVClient(std::string base_url, std::optional<BasicCredentials> credentials, RequestLimits limits = {});

  // From a WebDAVAuth record. A null or absent `username` means anonymous (the
  // password is then ignored); a `username` without a `password` sends Basic
  // credentials with an empty password.
  static WebDAVClient from_auth(const nlohmann::ordered_json& auth, RequestLimits limits = {});

  // PROPFIND of `path` (joined to the base URL) with the given depth. Throws
  // WebDAVError on a bad URL, a network or TLS failure, a non-2xx status or a reply
  // that cannot be converted whole.
  std::vector<WebDAVEntry> propfind(std::string_view path, int depth) const;

  // One folder level: the folder itself (as servers list it) and its members.
  std::vector<WebDAVEntry> list_file(std::string_view path) const { return propfind(path, 1); }

  // True when the base URL itself lists with at least one entry.
  bool ping() const;

 private:
  std::string base_url_;
  std::optional<BasicCredentials> credentials_;
  RequestLimits limits_;
};

// A connection test answers the settings form, which must not wait for minutes on a
// server that accepts the connection and then says nothing.
inline constexpr RequestLimits kPingLimits{std::chrono::seconds(10), std::chrono::seconds(15)};

// `auth` is a WebDAVAuth record. True when "/" lists at depth 0 with at least one entry.
bool ping(const nlohmann::ordered_json& auth, RequestLimits limits = kPingLimits);

// `list_file` is a ListFileByWebDAV record. The entries of its folder at depth 1, or [] on any failure.
// nlohmann::ordered_json keeps object keys sorted; list_entries() keeps the fields in their documented order.
nlohmann::ordered_json list(const nlohmann::ordered_json& list_file);
nlohmann::ordered_json list_entries(const nlohmann::ordered_json& list_file);

}  // namespace orvalin::webdav
