// Native dialogs and pop-up menus, shown on the window thread for callers on
// any thread.
#include <algorithm>
#include <future>
#include <memory>

#include "logging/log.hpp"
#include "shell/gtk/desktop_theme.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/shell_parts.hpp"

namespace orvalin::shell {
namespace {

GtkMessageType message_type(const std::string& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

struct MenuSlot {
  std::shared_ptr<std::optional<std::string>> chosen;
  std::string id;
};

void fill_menu(GtkWidget* menu, const nlohmann::ordered_json& items,
               std::shared_ptr<std::optional<std::string>> chosen) {
  for (const auto& item : items) {
    if (!item.is_object()) continue;
    if (item.value("separator", false)) {
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
      continue;
    }
    GtkWidget* mi = gtk_menu_item_new_with_label(item.value("text", "").c_str());
    gtk_widget_set_sensitive(mi, item.value("enabled", true));
    if (auto sub = item.find("items"); sub != item.end() && sub->is_array()) {
      GtkWidget* submenu = gtk_menu_new();
      fill_menu(submenu, *sub, chosen);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(mi), submenu);
    } else {
      auto id = item.contains("id") ? item["id"] : nlohmann::ordered_json();
      auto* slot = new MenuSlot{chosen, id.is_string() ? id.get<std::string>() : id.dump()};
      g_signal_connect_data(
          mi, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
            auto* s = static_cast<MenuSlot*>(data);
            *s->chosen = s->id;
          }),
          slot, +[](gpointer data, GClosure*) { delete static_cast<MenuSlot*>(data); }, GConnectFlags(0));
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), mi);
  }
}

// One shown pop-up menu: the chosen item's id, and the answer given once it is gone.
struct ShownMenu {
  std::shared_ptr<std::optional<std::string>> chosen = std::make_shared<std::optional<std::string>>();
  std::promise<void> done;
  GtkWidget* menu = nullptr;  // owned

  // Window thread; once.
  void close() {
    if (!menu) return;
    g_signal_handlers_disconnect_matched(menu, G_SIGNAL_MATCH_ID,
                                         g_signal_lookup("deactivate", GTK_TYPE_MENU_SHELL), 0, nullptr,
                                         nullptr, nullptr);
    gtk_widget_destroy(menu);
    g_object_unref(menu);
    menu = nullptr;
    done.set_value();
  }
};

// Opens the menu under the pointer inside the view. The page asks for a menu from a
// script message, after the click that caused it has been handled, so GTK has no
// current event to place it by: place it at a one-pixel rectangle at the pointer's
// position in the view's own window instead (the same with or without a window
// manager, on X11 and Wayland). False when the view has no window to place it in.
bool popup_at_pointer_in(GtkMenu* menu, GtkWidget* view) {
  GdkWindow* window = view ? gtk_widget_get_window(view) : nullptr;
  if (!window || !gtk_widget_get_mapped(view)) return false;
  GdkRectangle at{0, 0, 1, 1};
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(view));
  if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr)
    gdk_window_get_device_position(window, pointer, &at.x, &at.y, nullptr);
  // A pointer outside the view (the click came from elsewhere): the nearest edge.
  at.x = std::clamp(at.x, 0, std::max(0, gdk_window_get_width(window) - 1));
  at.y = std::clamp(at.y, 0, std::max(0, gdk_window_get_height(window) - 1));
  gtk_menu_popup_at_rect(menu, window, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
  return true;
}

}  // namespace

void DesktopShell::message_dialog(std::string_view window, const std::string& title,
                                  const std::string& message, const std::string& kind,
                                  const std::string& ok_label) {
  call_on_window_thread<bool>([=, this, l = std::string(window)] {
    load_desktop_theme();  // styled and sized by the desktop theme
    GtkWidget* d = gtk_message_dialog_new(gtk_window(l), GTK_DIALOG_MODAL, message_type(kind),
                                          GTK_BUTTONS_NONE, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(d), title.c_str());
    gtk_dialog_add_button(GTK_DIALOG(d), ok_label.c_str(), GTK_RESPONSE_OK);
    gtk_dialog_run(GTK_DIALOG(d));
    gtk_widget_destroy(d);
    return true;
  });
}

bool DesktopShell::ask_dialog(std::string_view window, const std::string& title, const std::string& message,
                              const std::string& kind, const std::string& ok_label,
                              const std::string& cancel_label) {
  return call_on_window_thread<bool>([=, this, l = std::string(window)] {
    load_desktop_theme();  // styled and sized by the desktop theme
    GtkWidget* d = gtk_message_dialog_new(gtk_window(l), GTK_DIALOG_MODAL, message_type(kind),
                                          GTK_BUTTONS_NONE, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(d), title.c_str());
    gtk_dialog_add_button(GTK_DIALOG(d), cancel_label.c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(d), ok_label.c_str(), GTK_RESPONSE_OK);
    int response = gtk_dialog_run(GTK_DIALOG(d));
    gtk_widget_destroy(d);
    return response == GTK_RESPONSE_OK;
  });
}

std::vector<std::string> DesktopShell::open_dialog(std::string_view window, const std::string& title,
                                                   bool directory, bool multiple) {
  return call_on_window_thread<std::vector<std::string>>([=, this, l = std::string(window)] {
    load_desktop_theme();  // styled and sized by the desktop theme
    GtkWidget* d = gtk_file_chooser_dialog_new(
        title.c_str(), gtk_window(l),
        directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "取消",
        GTK_RESPONSE_CANCEL, "选择", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(d), multiple);
    std::vector<std::string> out;
    if (gtk_dialog_run(GTK_DIALOG(d)) == GTK_RESPONSE_ACCEPT) {
      GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
      for (GSList* it = files; it; it = it->next) {
        out.emplace_back(static_cast<char*>(it->data));
        g_free(it->data);
      }
      g_slist_free(files);
    }
    gtk_widget_destroy(d);
    return out;
  });
}

std::optional<std::string> DesktopShell::popup_menu(std::string_view window,
                                                    const nlohmann::ordered_json& items) {
  auto shown = std::make_shared<ShownMenu>();
  auto finished = shown->done.get_future();
  run_on_window_thread([this, l = std::string(window), items, shown] {
    load_desktop_theme();  // styled and sized by the desktop theme
    shown->menu = GTK_WIDGET(g_object_ref_sink(gtk_menu_new()));
    fill_menu(shown->menu, items, shown->chosen);
    gtk_widget_show_all(shown->menu);
    WebWindow* w = find(l);
    if (!w) {
      shown->close();
      return;
    }
    gtk_menu_attach_to_widget(GTK_MENU(shown->menu), GTK_WIDGET(w->view), nullptr);
    // An item's "activate" comes after the menu's "deactivate": answer from an idle callback.
    g_signal_connect_data(
        shown->menu, "deactivate", G_CALLBACK(+[](GtkMenuShell*, gpointer data) {
          g_idle_add_full(
              G_PRIORITY_DEFAULT_IDLE,
              +[](gpointer d) -> gboolean {
                (*static_cast<std::shared_ptr<ShownMenu>*>(d))->close();
                return G_SOURCE_REMOVE;
              },
              new std::shared_ptr<ShownMenu>(*static_cast<std::shared_ptr<ShownMenu>*>(data)),
              +[](gpointer d) { delete static_cast<std::shared_ptr<ShownMenu>*>(d); });
        }),
        new std::shared_ptr<ShownMenu>(shown),
        +[](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<ShownMenu>*>(data); },
        G_CONNECT_DEFAULT);
    if (!popup_at_pointer_in(GTK_MENU(shown->menu), GTK_WIDGET(w->view))) {
      log::lib()->warn("无法弹出菜单: 窗口 {} 未显示", l);
      shown->close();
    }
  });
  if (on_window_thread()) return std::nullopt;  // cannot wait on the thread that answers
  finished.wait();
  return *shown->chosen;
}

}  // namespace orvalin::shell
