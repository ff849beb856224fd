/*
 * Reads the application configuration from JSON text into an AppConfig and finds windows in it by
 * label. parse_app_config takes the product identity first, then hands each window object to
 * parse_window, then reads the tray, asset protocol and plugin sections. Keys read with at() are
 * required, while value_or and optional_int accept an absent or null key. A JSON error at any step
 * leaves as std::runtime_error, so the caller never gets a half-filled AppConfig.
 */
#include "config/app_config.hpp"

#include <stdexcept>

#include <nlohmann/json.hpp>

namespace orvalin::config {
namespace {

using json = nlohmann::ordered_json;

// Only an absent or null key gives the fallback. A present value that cannot be converted still
// throws, so "width": "800" is an error and does not quietly become the default.
template <typename T>
T value_or(const json& obj, const char* key, T fallback) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return fallback;
  return it->get<T>();
}

std::optional<int> optional_int(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  return it->get<int>();
}

WindowConfig parse_window(const json& w) {
  WindowConfig c;
  c.label = w.at("label").get<std::string>();
  // The type is spelled out because a bare literal would make T a const char*.
  c.url = value_or<std::string>(w, "url", "index.html");
  c.title = value_or<std::string>(w, "title", "");
  c.width = value_or(w, "width", c.width);
  c.height = value_or(w, "height", c.height);
  c.min_width = value_or(w, "minWidth", 0);
  c.min_height = value_or(w, "minHeight", 0);
  c.max_width = optional_int(w, "maxWidth");
  c.max_height = optional_int(w, "maxHeight");
  c.center = value_or(w, "center", false);
  c.visible = value_or(w, "visible", true);
  c.decorations = value_or(w, "decorations", true);
  c.resizable = value_or(w, "resizable", true);
  c.focus = value_or(w, "focus", true);
  c.drag_drop_enabled = value_or(w, "dragDropEnabled", true);
  // Unlike the other optional fields, a value of the wrong type is ignored here instead of
  // rejected.
  if (auto it = w.find("backgroundColor"); it != w.end() && it->is_string()) c.background_color = *it;
  return c;
}

}  // namespace

// The pointer leads into the windows vector, so it must not outlive the AppConfig or a change to
// that vector. If labels repeat, the first window wins.
const WindowConfig* AppConfig::window(std::string_view label) const {
  for (const auto& w : windows)
    if (w.label == label) return &w;
  return nullptr;
}

AppConfig parse_app_config(std::string_view text) {
  try {
    json doc = json::parse(text);
    AppConfig c;
    c.product_name = doc.at("productName").get<std::string>();
    c.version = doc.at("version").get<std::string>();
    c.identifier = doc.at("identifier").get<std::string>();
    c.description = value_or<std::string>(doc, "description", "");
    c.dev_url = value_or<std::string>(doc.value("build", json::object()), "devUrl", "");
    const json& app = doc.at("app");
    for (const auto& w : app.at("windows")) c.windows.push_back(parse_window(w));
    if (auto tray = app.find("trayIcon"); tray != app.end() && tray->is_object()) {
      c.tray_icon_path = tray->at("iconPath").get<std::string>();
      if (auto id = tray->find("id"); id != tray->end() && id->is_string()) c.tray_icon_id = *id;
    }
    const json asset = app.value("security", json::object()).value("assetProtocol", json::object());
    c.asset_protocol_enabled = value_or(asset, "enable", false);
    c.asset_scope = value_or(asset, "scope", std::vector<std::string>{});
    const json plugins = doc.value("plugins", json::object());
    // value() supplies its default only for a missing key; a null at one of these levels throws.
    c.deep_link_schemes = plugins.value("deep-link", json::object())
                              .value("desktop", json::object())
                              .value("schemes", std::vector<std::string>{});
    const json updater = plugins.value("updater", json::object());
    c.updater.endpoints = value_or(updater, "endpoints", std::vector<std::string>{});
    c.updater.pubkey = value_or<std::string>(updater, "pubkey", "");
    return c;
  } catch (const json::exception& e) {
    throw std::runtime_error(std::string("invalid application configuration: ") + e.what());
  }
}

}  // namespace orvalin::config
