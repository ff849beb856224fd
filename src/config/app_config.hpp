#pragma once
// The build-time configuration of the desktop shell: product identity, the
// windows, the tray icon, the asset protocol and the plugin settings. It is
// compiled into the executable; nothing here is read from disk at run time.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvalin::config {

struct WindowConfig {
  std::string label;
  std::string url;  // a page of the bundle
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  std::optional<int> max_width;
  std::optional<int> max_height;
  bool center = false;
  bool visible = true;
  bool decorations = true;
  bool resizable = true;
  bool focus = true;
  bool drag_drop_enabled = true;
  std::optional<std::string> background_color;  // "#rrggbbaa"
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // with {{target}}, {{arch}}, {{current_version}}
  std::string pubkey;                  // base64 of a minisign public key file
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
  std::string dev_url;
  std::vector<WindowConfig> windows;
  std::optional<std::string> tray_icon_path;
  std::optional<std::string> tray_icon_id;
  bool asset_protocol_enabled = false;
  std::vector<std::string> asset_scope;
  std::vector<std::string> deep_link_schemes;
  UpdaterConfig updater;

  const WindowConfig* window(std::string_view label) const;
};

// Throws std::runtime_error (naming the bad field) on a malformed document.
AppConfig parse_app_config(std::string_view json);

// The documents compiled into the executable.
std::string_view embedded_app_config_json();
std::string_view embedded_capabilities_json();

}  // namespace orvalin::config
