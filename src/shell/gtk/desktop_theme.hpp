#pragma once
// The desktop's GTK theme, parsed when the host first shows a GTK widget of its own.
//
// GTK parses its whole theme when it connects to the display: about 1.7 MiB of style rules
// for Adwaita, kept for the life of the process. Our windows hold nothing but a web view,
// which draws the page itself, so on X11 (where the window manager draws the frames) the
// theme styles nothing on screen until the host shows a dialog, a menu or a tooltip, which
// many runs never do. Until then GTK runs with an empty built-in theme; the real one is
// parsed just before the first such widget is shown (the host's dialogs and menus ask for it
// before they are built, as a menu takes its size before its window shows). Where GTK draws the windows' frames
// itself (Wayland), the real theme is loaded at once.

namespace orvalin::shell {

// The theme name GTK loads meanwhile (a resource of ours, an empty stylesheet).
inline constexpr const char* kPlainThemeName = "OrvalinPlain";

// Whether to wait for the first GTK widget: not when the user forces a theme through
// GTK_THEME (`forced` is its value, or null).
bool should_defer_theme(const char* forced);

// Before GTK connects to the display, on the thread that will run it: GTK is pointed at the
// empty theme, unless the user forces one.
void defer_desktop_theme();

// Once GTK has connected, before any other program or web process is started (they would
// inherit the pointer at the empty theme): the pointer is dropped, a hook waits for the
// first dialog, menu, tooltip or popover, and on a display where GTK draws window frames
// the real theme is loaded right away. Window thread.
void settle_desktop_theme();

// Parses the desktop's theme now if it is still waiting (nothing otherwise). Window thread.
void load_desktop_theme();

// Whether the real theme is in use (not waiting for a first widget).
bool desktop_theme_loaded();

}  // namespace orvalin::shell
