#pragma once
// The tray icon over libayatana-appindicator3 (or libappindicator3), loaded at
// run time: a desktop without it simply has no tray.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>

namespace orvalin::app {

struct TrayMenuItem {
  std::string id;
  std::string label;
};

class Tray {
 public:
  // nullptr when no indicator library can be loaded.
  static std::unique_ptr<Tray> create(const std::string& id, const std::string& icon_path);
  ~Tray();

  // Builds the menu (items in order, all enabled, no accelerators); clicks call on_item with the id.
  void set_menu(const std::vector<TrayMenuItem>& items, std::function<void(const std::string&)> on_item);

 private:
  Tray() = default;
  void* library_ = nullptr;
  void* indicator_ = nullptr;
  void (*set_menu_)(void*, GtkMenu*) = nullptr;
  GtkWidget* menu_ = nullptr;
  std::function<void(const std::string&)> on_item_;
  using Slot = std::pair<Tray*, std::string>;
  std::vector<std::unique_ptr<Slot>> slots_;
};

}  // namespace orvalin::app
