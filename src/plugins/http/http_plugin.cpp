// HTTP requests made by the host for the page, within the granted URL scope.
// The cross-origin fetch plugin uses the same exchange: the page's own fetch
// cannot reach other origins without their CORS headers.
#include "config/scope.hpp"
#include "plugins/common/base64.hpp"
#include "plugins/common/http_client.hpp"
#include "plugins/plugins.hpp"

namespace orvalin::plugins {
namespace {

using shell::arg;
using shell::PluginCall;
using shell::PluginError;

constexpr long kDefaultTimeoutMs = 120'000;
constexpr std::size_t kMaxBody = 64 * 1024 * 1024;

// Download addresses carry their credentials in the query: an error text that may reach a
// log line or a dialog names only the part before it.
std::string without_query(const std::string& url) {
  auto cut = url.find_first_of("?#");
  return cut == std::string::npos ? url : url.substr(0, cut) + "?…";
}

nlohmann::ordered_json fetch(const PluginCall& c, bool check_scope) {
  HttpRequest req;
  req.url = arg<std::string>(c, "url");
  if (check_scope && !config::url_in_scope(c.scope, req.url))
    throw PluginError("url not allowed on the configured scope: " + without_query(req.url));
  if (!config::url_in_scope({"http://*", "https://*"}, req.url))
    throw PluginError("url not allowed on the configured scope: " + without_query(req.url));
  req.method = shell::arg_or<std::string>(c, "method", "GET");
  for (auto& h : shell::arg_or(c, "headers", nlohmann::ordered_json::array())) {
    if (!h.is_array() || h.size() != 2 || !h[0].is_string() || !h[1].is_string())
      throw PluginError("invalid args `headers`: expected [[name, value], ...]");
    req.headers.emplace_back(h[0], h[1]);
  }
  if (auto b = c.args.find("body"); b != c.args.end() && b->is_string()) req.body = b->get<std::string>();
  // Bytes (a picture upload) travel as base64 and are sent as they are.
  if (auto b = c.args.find("bodyBase64"); b != c.args.end() && b->is_string()) {
    try {
      req.body = base64_decode(b->get<std::string>());
    } catch (const std::exception&) {
      throw PluginError("invalid args `bodyBase64`: not base64");
    }
  }
  // A request the page sets no time-out for still ends: a server that never
  // answers must not hold a thread for good.
  req.timeout_ms = shell::arg_or<long>(c, "timeoutMs", kDefaultTimeoutMs);
  if (req.timeout_ms <= 0) req.timeout_ms = kDefaultTimeoutMs;
  req.max_body = kMaxBody;
  HttpResponse resp;
  try {
    resp = http_exchange(req);
  } catch (const std::exception& e) {
    throw PluginError(e.what());
  }
  auto headers = nlohmann::ordered_json::array();
  for (auto& [k, v] : resp.headers) headers.push_back({k, v});
  return {{"status", resp.status},
          {"statusText", resp.status_text},
          {"url", resp.url},
          {"headers", headers},
          {"body", base64_encode(resp.body)}};
}

}  // namespace

void register_http(shell::PluginRegistry& r, PluginEnv&) {
  r.add_plugin("http");
  r.add_blocking_command("http", "fetch", [](const PluginCall& c) { return fetch(c, true); });
}

void register_cors_fetch(shell::PluginRegistry& r, PluginEnv&) {
  r.add_plugin("cors-fetch");
  r.add_blocking_command("cors-fetch", "fetch", [](const PluginCall& c) { return fetch(c, false); });
}

}  // namespace orvalin::plugins
