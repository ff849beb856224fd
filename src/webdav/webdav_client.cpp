#include "webdav/webdav_client.hpp"

#include <memory>
#include <mutex>
#include <utility>

#include <curl/curl.h>
#include <libxml/parser.h>

#include "logging/log.hpp"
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
  std::call_once(once, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    xmlInitParser();
  });
}

struct EasyFree {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

size_t append_body(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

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
  if (auto username = optional_string(auth, "username")) {
    credentials = BasicCredentials{std::move(*username), optional_string(auth, "password").value_or("")};
  }
  return WebDAVClient(auth.at("url").get<std::string>(), std::move(credentials), limits);
}

std::vector<WebDAVEntry> WebDAVClient::propfind(std::string_view path, int depth) const {
  init_libraries();
  const TargetUrl target = target_url(base_url_, path);

  std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
  if (!easy) throw WebDAVError("无法创建 HTTP 句柄");
  const std::string depth_header = "Depth: " + std::to_string(depth);
  curl_slist* header_list = nullptr;
  for (const char* line : {depth_header.c_str(), "Content-Type: text/xml; charset=\"utf-8\"", "Expect:"}) {
    curl_slist* grown = curl_slist_append(header_list, line);
    if (grown == nullptr) {
      curl_slist_free_all(header_list);
      throw WebDAVError("内存不足");
    }
    header_list = grown;
  }
  const std::unique_ptr<curl_slist, ListFree> headers(header_list);

  std::string body;
  CURL* h = easy.get();
  curl_easy_setopt(h, CURLOPT_URL, target.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "PROPFIND");
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, kPropfindBody);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connect_timeout.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits_.total_timeout.count()));
  if (credentials_) {
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(h, CURLOPT_USERNAME, credentials_->username.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, credentials_->password.c_str());
  }

  if (const CURLcode rc = curl_easy_perform(h); rc != CURLE_OK) {
    throw WebDAVError(target.for_log + ": " + curl_easy_strerror(rc));
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    throw WebDAVError(target.for_log + ": HTTP 状态 " + std::to_string(status));
  }
  try {
    return parse_multistatus(body);
  } catch (const WebDAVError& e) {
    throw WebDAVError(target.for_log + ": " + e.what());
  }
}

bool WebDAVClient::ping() const { return !propfind("/", 0).empty(); }

bool ping(const nlohmann::ordered_json& auth) {
  try {
    return WebDAVClient::from_auth(auth).ping();
  } catch (const std::exception& e) {
    log::lib()->warn("WebDAV 连接测试失败: {}", e.what());
    return false;
  }
}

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
