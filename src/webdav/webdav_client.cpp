/*
 * Sends a PROPFIND and turns the reply into entries. Inside the class every problem is an
 * exception, and messages about the exchange start with the log form of the URL. The free
 * functions at the end are the boundary: they build a client from JSON, run one request, log
 * whatever std::exception comes up and answer false or an empty array instead.
 */
#include "webdav/webdav_client.hpp"

#include <mutex>
#include <utility>

#include <libxml/parser.h>

#include "logging/log.hpp"
#include "net/http.hpp"
#include "webdav/multistatus.hpp"
#include "webdav/target_url.hpp"

namespace orvalin::webdav {
namespace {

constexpr const char* kPropfindBody =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<D:propfind xmlns:D=\"DAV:\"><D:allprop/></D:propfind>\n";

// Both libraries keep process-wide state that must be set up before threads use them.
void init_libraries() {
  static std::once_flag once;
  // Concurrent first callers wait here until the setup is done. If it throws, the flag stays unset
  // and the next call tries again.
  std::call_once(once, [] {
    net::init();
    xmlInitParser();
  });
}

// Null and absent both give nullopt; a value of another type makes get() throw a JSON exception,
// not a WebDAVError.
std::optional<std::string> optional_string(const nlohmann::ordered_json& record, const char* key) {
  const auto it = record.find(key);
  if (it == record.end() || it->is_null()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

WebDAVClient::WebDAVClient(std::string base_url, std::optional<BasicCredentials> credentials,
                           RequestLimits limits)
    : base_url_(std::move(base_url)), credentials_(std::move(credentials)), limits_(limits) {}

WebDAVClient WebDAVClient::from_auth(const nlohmann::ordered_json& auth, RequestLimits limits) {
  std::optional<BasicCredentials> credentials;
  // Only the presence of `username` decides: an empty string still yields credentials.
  if (auto username = optional_string(auth, "username")) {
    credentials = BasicCredentials{std::move(*username), optional_string(auth, "password").value_or("")};
  }
  return WebDAVClient(auth.at("url").get<std::string>(), std::move(credentials), limits);
}

std::vector<WebDAVEntry> WebDAVClient::propfind(std::string_view path, int depth) const {
  init_libraries();
  const TargetUrl target = target_url(base_url_, path);

  net::Request request;
  request.url = target.url;
  request.method = "PROPFIND";
  request.body = kPropfindBody;
  request.headers = {{"Depth", std::to_string(depth)}, {"Content-Type", "text/xml; charset=\"utf-8\""}};
  // Redirects are not followed, so a 3xx that arrives as a response fails the status test below.
  request.max_redirects = 0;
  request.connect_timeout = limits_.connect_timeout;
  request.total_timeout = limits_.total_timeout;
  request.max_body = limits_.max_body;
  if (credentials_) request.basic_auth = net::BasicAuth{credentials_->username, credentials_->password};

  std::string body;
  const net::Response response = net::fetch(request, body);
  // Tested apart from the other failures so that the message can name the limit.
  if (response.outcome == net::Outcome::TooLarge)
    throw WebDAVError(target.for_log + ": 应答超过 " + std::to_string(limits_.max_body) + " 字节");
  if (response.outcome != net::Outcome::Complete) throw WebDAVError(target.for_log + ": " + response.error);
  if (response.status < 200 || response.status > 299) {
    throw WebDAVError(target.for_log + ": HTTP 状态 " + std::to_string(response.status));
  }
  try {
    return parse_multistatus(body);
  } catch (const WebDAVError& e) {
    // The parser does not know the URL, so it is put in front of the parser's message here.
    throw WebDAVError(target.for_log + ": " + e.what());
  }
}

// Depth 0 asks for the base resource alone, which keeps the reply small however many members it
// has.
bool WebDAVClient::ping() const { return !propfind("/", 0).empty(); }

bool ping(const nlohmann::ordered_json& auth, RequestLimits limits) {
  try {
    return WebDAVClient::from_auth(auth, limits).ping();
  } catch (const std::exception& e) {
    log::lib()->warn("WebDAV 连接测试失败: {}", e.what());
    return false;
  }
}

// A missing `auth` or `path` throws inside the try as well, so a bad record ends as [] just like a
// network failure.
nlohmann::ordered_json list_entries(const nlohmann::ordered_json& list_file) {
  try {
    const auto client = WebDAVClient::from_auth(list_file.at("auth"));
    return to_json(client.list_file(list_file.at("path").get<std::string>()));
  } catch (const std::exception& e) {
    log::lib()->warn("WebDAV 列出文件夹失败: {}", e.what());
    return nlohmann::ordered_json::array();
  }
}

nlohmann::ordered_json list(const nlohmann::ordered_json& list_file) {
  return nlohmann::ordered_json(list_entries(list_file));
}

}  // namespace orvalin::webdav
