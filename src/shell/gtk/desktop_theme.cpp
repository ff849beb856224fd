#include "shell/gtk/desktop_theme.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <webkit2/webkit2.h>

// Generated from plain-theme.gresource.xml at build time.
extern "C" void orvalin_plain_theme_register_resource(void);

namespace orvalin::shell {
namespace {

constexpr const char* kThemeVariable = "GTK_THEME";

// Window-thread state, set once at start-up.
bool deferred = false;
bool pointed_at_plain = false;
gulong show_hook = 0;
gulong tooltip_hook = 0;

bool holds_web_view(GObject* window) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
  return child && WEBKIT_IS_WEB_VIEW(child);
}

void on_plug_embedded(GtkPlug*, gpointer) { load_desktop_theme(); }

// Runs before a widget's own "show" handler, so the widget takes its size and style from
// the real theme. Dialogs, menus and tooltips are windows; popovers are drawn inside one.
// The web views' windows need no theme. The tray icon's plug (an XEMBED tray, without a
// StatusNotifier host) shows before the tray embeds it, but only once embedded can it show
// its menu: the theme is parsed then, before any click, as a menu takes its size before its
// window shows.
gboolean on_widget_show(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (count == 0) return TRUE;
  auto* widget = static_cast<GObject*>(g_value_get_object(&values[0]));
  if (GTK_IS_PLUG(widget) && !gtk_plug_get_embedded(GTK_PLUG(widget))) {
    if (!g_signal_handler_find(widget, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                               reinterpret_cast<gpointer>(on_plug_embedded), nullptr))
      g_signal_connect(widget, "embedded", G_CALLBACK(on_plug_embedded), nullptr);
    return TRUE;
  }
  if (!(GTK_IS_POPOVER(widget) || (GTK_IS_WINDOW(widget) && !holds_web_view(widget)))) return TRUE;
  show_hook = 0;  // a hook that answers FALSE is removed by GLib
  load_desktop_theme();
  return FALSE;
}

// A tooltip (the page's title attributes) is asked for before its window is built and
// placed by its size.
gboolean on_query_tooltip(GSignalInvocationHint*, guint, const GValue*, gpointer) {
  tooltip_hook = 0;
  load_desktop_theme();
  return FALSE;
}

}  // namespace

bool should_defer_theme(const char* forced) { return forced == nullptr || *forced == '\0'; }

// The environment is changed only at start-up, on the window thread, before any other
// thread of ours or any child process reads it.
void defer_desktop_theme() {
  if (!should_defer_theme(g_getenv(kThemeVariable))) return;
  orvalin_plain_theme_register_resource();
  g_setenv(kThemeVariable, kPlainThemeName, TRUE);  // NOLINT(concurrency-mt-unsafe)
  pointed_at_plain = true;
  deferred = true;
}

void settle_desktop_theme() {
  if (!pointed_at_plain) return;
  pointed_at_plain = false;
  // GTK reads GTK_THEME when it makes the display's settings, which may not have happened
  // yet; made now, they take the empty theme.
  gtk_settings_get_default();
  g_unsetenv(kThemeVariable);  // NOLINT(concurrency-mt-unsafe)
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) {
    load_desktop_theme();
    return;
  }
  show_hook = g_signal_add_emission_hook(g_signal_lookup("show", GTK_TYPE_WIDGET), 0, on_widget_show, nullptr,
                                         nullptr);
  tooltip_hook = g_signal_add_emission_hook(g_signal_lookup("query-tooltip", GTK_TYPE_WIDGET), 0,
                                            on_query_tooltip, nullptr, nullptr);
}

void load_desktop_theme() {
  if (!deferred) return;
  deferred = false;
  if (show_hook) g_signal_remove_emission_hook(g_signal_lookup("show", GTK_TYPE_WIDGET), show_hook);
  if (tooltip_hook)
    g_signal_remove_emission_hook(g_signal_lookup("query-tooltip", GTK_TYPE_WIDGET), tooltip_hook);
  show_hook = tooltip_hook = 0;
  // GTK reads the theme's name again (the desktop's setting, now that GTK_THEME is gone)
  // and parses that theme; every widget is styled again.
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_notify(G_OBJECT(settings), "gtk-theme-name");
}

bool desktop_theme_loaded() { return !deferred; }

}  // namespace orvalin::shell
