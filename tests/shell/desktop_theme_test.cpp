// The desktop theme waits for the first GTK widget of the host's own: on a private X
// display (Xvfb), GTK starts on the empty theme, the web views' windows and the tray's plug
// leave it so, and the first dialog is shown with the real theme parsed before it.
#include "shell/gtk/desktop_theme.hpp"

#include "private_display.hpp"

#include <csignal>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

namespace orvalin::shell {
namespace {

double background_alpha(GtkWidget* w) {
  GdkRGBA* rgba = nullptr;
  gtk_style_context_get(gtk_widget_get_style_context(w), GTK_STATE_FLAG_NORMAL, "background-color", &rgba,
                        nullptr);
  double alpha = rgba ? rgba->alpha : -1;
  if (rgba) gdk_rgba_free(rgba);
  return alpha;
}

// GTK starts once per process: each case runs in a child process of its own, on the
// display of its own, and exits 0 when every expectation held.
#define EXPECT_IN_CHILD(body) EXPECT_EXIT({ _exit((body) ? 0 : 1); }, ::testing::ExitedWithCode(0), "")

// GTK connected to a private display with the theme deferred, as the host starts;
// `before_hook` runs before the host would wait for its first widget.
bool start_gtk(PrivateDisplay& x, const std::function<void()>& before_hook = {}) {
  if (x.name().empty()) return false;
  g_unsetenv("GTK_THEME");
  g_setenv("DISPLAY", x.name().c_str(), TRUE);
  g_setenv("GDK_BACKEND", "x11", TRUE);
  defer_desktop_theme();
  if (g_strcmp0(g_getenv("GTK_THEME"), kPlainThemeName) != 0 || !gtk_init_check(nullptr, nullptr))
    return false;
  if (before_hook) before_hook();
  settle_desktop_theme();
  // Programs and web processes started from here on see the desktop's own choice.
  return g_getenv("GTK_THEME") == nullptr && !desktop_theme_loaded();
}

bool dialog_gets_the_real_theme() {
  PrivateDisplay x;
  if (!start_gtk(x)) return false;
  GtkWidget* web_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(web_window), webkit_web_view_new());
  gtk_widget_show_all(web_window);
  GtkWidget* plug = gtk_plug_new(0);  // a tray icon no tray embeds
  gtk_widget_show(plug);
  // The empty theme paints no window background.
  GtkWidget* plain = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  bool waiting = !desktop_theme_loaded() && background_alpha(plain) == 0.0;
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "?");
  gtk_widget_show(dialog);
  return waiting && desktop_theme_loaded() && background_alpha(dialog) == 1.0 &&
         background_alpha(plain) == 1.0;
}

bool embedded_tray_plug_gets_the_real_theme() {
  PrivateDisplay x;
  // The tray stands in for the panel's, which is another program's window.
  GtkWidget* socket = nullptr;
  if (!start_gtk(x, [&] {
        GtkWidget* tray = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        socket = gtk_socket_new();
        gtk_container_add(GTK_CONTAINER(tray), socket);
        gtk_widget_show_all(tray);
      }))
    return false;
  GtkWidget* plug = gtk_plug_new(0);
  gtk_widget_show(plug);
  gtk_socket_add_id(GTK_SOCKET(socket), gtk_plug_get_id(GTK_PLUG(plug)));
  gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  while (!desktop_theme_loaded() && g_get_monotonic_time() < deadline)
    g_main_context_iteration(nullptr, FALSE);
  return desktop_theme_loaded();
}

bool tooltip_gets_the_real_theme() {
  PrivateDisplay x;
  // A window under the pointer (the middle of the screen) whose content has a tooltip, as
  // a page's title attribute gives the web view.
  GtkWidget* window = nullptr;
  // Whether the theme was in when the tooltip was asked for: before its window is built.
  static int loaded_when_asked = -1;
  if (!start_gtk(x, [&] {
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
        gtk_window_move(GTK_WINDOW(window), 0, 0);
        GtkWidget* label = gtk_label_new("?");
        gtk_widget_set_has_tooltip(label, TRUE);
        g_signal_connect(
            label, "query-tooltip",
            G_CALLBACK(+[](GtkWidget*, int, int, gboolean, GtkTooltip* tip, gpointer) -> gboolean {
              if (loaded_when_asked < 0) loaded_when_asked = desktop_theme_loaded();
              gtk_tooltip_set_text(tip, "tip");
              return TRUE;
            }),
            nullptr);
        gtk_container_add(GTK_CONTAINER(window), label);
        gtk_widget_show_all(window);
      }))
    return false;
  gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  while (!gtk_widget_get_mapped(window) && g_get_monotonic_time() < deadline)
    g_main_context_iteration(nullptr, FALSE);
  gtk_tooltip_trigger_tooltip_query(gdk_display_get_default());
  while (loaded_when_asked < 0 && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
  return loaded_when_asked == 1;
}

TEST(DesktopTheme, FirstDialogGetsTheRealThemeWhileWebWindowsAndALoneTrayPlugLeaveItWaiting) {
  if (!g_find_program_in_path("Xvfb")) GTEST_SKIP() << "no Xvfb";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_IN_CHILD(dialog_gets_the_real_theme());
}

TEST(DesktopTheme, ATrayThatEmbedsTheIconsPlugGetsTheRealTheme) {
  if (!g_find_program_in_path("Xvfb")) GTEST_SKIP() << "no Xvfb";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_IN_CHILD(embedded_tray_plug_gets_the_real_theme());
}

TEST(DesktopTheme, ATooltipGetsTheRealTheme) {
  if (!g_find_program_in_path("Xvfb")) GTEST_SKIP() << "no Xvfb";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_IN_CHILD(tooltip_gets_the_real_theme());
}

TEST(DesktopTheme, AThemeTheUserForcesIsLoadedAtOnce) {
  struct Case {
    const char* forced;
    bool defer;
  } cases[] = {{nullptr, true}, {"", true}, {"Adwaita:dark", false}, {"HighContrast", false}};
  for (const auto& c : cases)
    EXPECT_EQ(should_defer_theme(c.forced), c.defer) << (c.forced ? c.forced : "(unset)");
}

}  // namespace
}  // namespace orvalin::shell
