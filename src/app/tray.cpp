/*
 * Shows a tray icon through an indicator library found at run time. Creation loads the library,
 * resolves its three entry points and makes an active indicator, giving nullptr if a step fails.
 * The menu is attached afterwards, and clicks travel from a GTK signal through a Slot to the
 * stored callback.
 */
#include "app/tray.hpp"

#include <dlfcn.h>

#include "logging/log.hpp"

namespace orvalin::app {
namespace {

constexpr int kCategoryApplicationStatus = 0;
constexpr int kStatusActive = 1;

}  // namespace

std::unique_ptr<Tray> Tray::create(const std::string& id, const std::string& icon_path) {
  void* lib = nullptr;
  // Tried in order; the first library that loads is used.
  for (const char* name : {"libayatana-appindicator3.so.1", "libappindicator3.so.1"}) {
    lib = dlopen(name, RTLD_LAZY | RTLD_LOCAL);
    if (lib) break;
  }
  if (!lib) {
    log::lib()->info("未找到托盘图标库，不显示托盘图标");
    return nullptr;
  }
  using NewFn = void* (*)(const char*, const char*, int);
  using StatusFn = void (*)(void*, int);
  auto make = reinterpret_cast<NewFn>(dlsym(lib, "app_indicator_new"));
  auto set_status = reinterpret_cast<StatusFn>(dlsym(lib, "app_indicator_set_status"));
  auto set_menu = reinterpret_cast<void (*)(void*, GtkMenu*)>(dlsym(lib, "app_indicator_set_menu"));
  if (!make || !set_status || !set_menu) {
    // No indicator has been made yet, so the library can still be let go here, unlike after the
    // call to make.
    dlclose(lib);
    return nullptr;
  }
  std::unique_ptr<Tray> tray(new Tray());
  tray->library_ = lib;
  tray->indicator_ = make(id.c_str(), icon_path.c_str(), kCategoryApplicationStatus);
  if (!tray->indicator_) return nullptr;
  set_status(tray->indicator_, kStatusActive);
  tray->set_menu_ = set_menu;
  return tray;
}

Tray::~Tray() {
  if (indicator_) g_object_unref(indicator_);
  // The library stays loaded: GObject types it registered cannot be unloaded.
}

void Tray::set_menu(const std::vector<TrayMenuItem>& items, std::function<void(const std::string&)> on_item) {
  // Items look the callback up at click time, so a later call also redirects clicks on items made
  // earlier.
  on_item_ = std::move(on_item);
  menu_ = gtk_menu_new();
  for (const auto& item : items) {
    GtkWidget* mi = gtk_menu_item_new_with_label(item.label.c_str());
    // GTK keeps the raw Slot pointer. Allocating each Slot separately keeps that address valid
    // when the vector grows, and the Slot's own Tray pointer requires the Tray to outlive the
    // clicks.
    slots_.push_back(std::make_unique<Slot>(this, item.id));
    g_signal_connect(mi, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                       auto* slot = static_cast<Slot*>(data);
                       if (slot->first->on_item_) slot->first->on_item_(slot->second);
                     }),
                     slots_.back().get());
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), mi);
  }
  // GTK 3 widgets start hidden, so without this the menu would have no visible items.
  gtk_widget_show_all(menu_);
  set_menu_(indicator_, GTK_MENU(menu_));
}

}  // namespace orvalin::app
