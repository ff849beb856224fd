#pragma once
// Whether the desktop has somewhere to show a tray icon, now or later.
#include <functional>

#include <gdk/gdk.h>
#include <gio/gio.h>

namespace orvalin::shell {

// The session bus name of the StatusNotifier watcher, through which panels show icons.
inline constexpr const char* kStatusNotifierWatcher = "org.kde.StatusNotifierWatcher";

// Calls `present` once, on the window thread, as soon as the desktop has a tray host: a
// StatusNotifier watcher owns its name on `session`, or an XEMBED tray manager owns the
// screen's `_NET_SYSTEM_TRAY_S<n>` selection on `display`. Either may already be there or
// come later (a panel started after the program). Without either, an indicator falls back to
// an XEMBED icon that nothing can ever show, yet it costs its widgets, theme and menu
// exporter in memory; so the icon is made only once it can be seen. Once a host was found
// the watch ends: the indicator follows the hosts coming and going from then on.
// `session` and `display` may be null (no bus, not X11): that side is not watched.
// `present` may run during construction (a tray manager already there), and must not
// destroy the watch.
class TrayHostWatch {
 public:
  TrayHostWatch(GDBusConnection* session, GdkDisplay* display, std::function<void()> present);
  ~TrayHostWatch();
  TrayHostWatch(const TrayHostWatch&) = delete;
  TrayHostWatch& operator=(const TrayHostWatch&) = delete;

  bool found() const { return found_; }

 private:
  static GdkFilterReturn on_root_event(GdkXEvent* xevent, GdkEvent*, gpointer self);
  void on_found();
  void stop();

  std::function<void()> present_;
  bool found_ = false;
  guint name_watch_ = 0;
  GdkWindow* root_ = nullptr;       // with our filter while an XEMBED manager is awaited
  unsigned long manager_atom_ = 0;  // X atoms (Atom)
  unsigned long selection_atom_ = 0;
};

}  // namespace orvalin::shell
