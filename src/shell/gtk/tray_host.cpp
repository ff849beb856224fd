#include "shell/gtk/tray_host.hpp"

#include <string>
#include <utility>

#include <gdk/gdkx.h>

namespace orvalin::shell {

TrayHostWatch::TrayHostWatch(GDBusConnection* session, GdkDisplay* display, std::function<void()> present)
    : present_(std::move(present)) {
  if (display && GDK_IS_X11_DISPLAY(display)) {
    Display* x = gdk_x11_display_get_xdisplay(display);
    manager_atom_ = gdk_x11_get_xatom_by_name_for_display(display, "MANAGER");
    std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(XDefaultScreen(x));
    selection_atom_ = gdk_x11_get_xatom_by_name_for_display(display, selection.c_str());
    // A manager announces itself with a MANAGER message to the root window's structure
    // listeners. Listening starts before the owner is asked for, so a manager that starts
    // in between is not missed.
    root_ = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
    gdk_window_set_events(root_, GdkEventMask(gdk_window_get_events(root_) | GDK_STRUCTURE_MASK));
    gdk_window_add_filter(root_, on_root_event, this);
    if (XGetSelectionOwner(x, selection_atom_) != None) {
      on_found();
      return;
    }
  }
  if (session) {
    // Called once the bus has said who owns the name (at once if someone does), and
    // whenever an owner appears later.
    name_watch_ = g_bus_watch_name_on_connection(
        session, kStatusNotifierWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, gpointer self) {
          static_cast<TrayHostWatch*>(self)->on_found();
        },
        nullptr, this, nullptr);
  }
}

TrayHostWatch::~TrayHostWatch() { stop(); }

GdkFilterReturn TrayHostWatch::on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* self = static_cast<TrayHostWatch*>(data);
  const auto* e = static_cast<XEvent*>(xevent);
  if (e->type == ClientMessage && e->xclient.message_type == self->manager_atom_ &&
      static_cast<unsigned long>(e->xclient.data.l[1]) == self->selection_atom_)
    self->on_found();
  return GDK_FILTER_CONTINUE;
}

void TrayHostWatch::on_found() {
  if (found_) return;
  found_ = true;
  stop();
  if (present_) present_();
}

void TrayHostWatch::stop() {
  if (name_watch_) {
    g_bus_unwatch_name(name_watch_);
    name_watch_ = 0;
  }
  if (root_) {
    gdk_window_remove_filter(root_, on_root_event, this);
    root_ = nullptr;
  }
}

}  // namespace orvalin::shell
