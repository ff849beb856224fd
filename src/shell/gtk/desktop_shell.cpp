// The desktop shell's windows: web views addressed by label, window requests,
// notifications and the end of the program. The URI schemes, the IPC bridge and
// the dialogs and menus are in files of their own beside this one.
#include "shell/gtk/desktop_shell.hpp"

#include <filesystem>

#include "logging/log.hpp"
#include "logging/startup_moment.hpp"
#include "shell/bridge_script.hpp"
#include "shell/bundle.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/shell_parts.hpp"
#include "shell/software_gl.hpp"

namespace orvalin::shell {
namespace {

// Decodes an image of the resources bundle. The caller owns the returned reference; null when the
// file is missing or does not decode.
GdkPixbuf* load_icon(const std::string& name) {
  auto data = resources_bundle().read(name);
  if (!data) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GdkPixbuf* pix = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(data->data()), data->size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pix = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns the pixbuf, so without a reference of our own it would go away with the
    // loader below.
    if (pix) g_object_ref(pix);
  }
  g_object_unref(loader);
  return pix;
}

}  // namespace

// One key is drawn per shell and built into the bridge script of every window it opens. The web
// context made here serves those windows too: the first view takes it directly, later ones through
// the view they are related to.
DesktopShell::DesktopShell(GtkApplication* app, const config::AppConfig& config,
                           const config::PermissionSet& permissions, const PluginRegistry& plugins,
                           TaskPool& tasks, config::AppDirs dirs, ShellOptions options)
    : app_(app),
      config_(config),
      tasks_(tasks),
      dirs_(std::move(dirs)),
      options_(std::move(options)),
      router_(permissions, plugins, tasks,
              [this](std::string_view name, nlohmann::ordered_json args, Reply reply) {
                // program_ is looked up at each call because set_program_commands() fills it in
                // after construction; until then the answer is false.
                return program_ && program_(name, std::move(args), std::move(reply));
              }),
      plugins_(plugins),
      ipc_key_(gtk_parts::random_key()) {
  // Website data (IndexedDB, localStorage) lives with the application's data.
  auto data_dir = (dirs_.data / "webview").string();
  auto cache_dir = (dirs_.cache / "webview").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  if (has_render_node())
    context_ = webkit_web_context_new_with_website_data_manager(data);
  else
    without_egl_vendors([&] { context_ = webkit_web_context_new_with_website_data_manager(data); });
  // The context keeps its own reference to the data manager.
  g_object_unref(data);
  // Our pages come from the program itself: no cache of pages and resources to keep warm.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Done before any view exists, so the first page load already finds the schemes in the context.
  register_schemes();
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
}

DesktopShell::~DesktopShell() {
  // Destroying a window edits windows_ (its "destroy" handler): collect first.
  std::vector<GtkWidget*> toplevels;
  for (auto& [label, w] : windows_) toplevels.push_back(w.window);
  // With the map already empty, forget() finds nothing to erase when the "destroy" signals arrive.
  // The IpcSource objects are members and still exist while the widgets go, so handlers that point
  // at them stay valid.
  windows_.clear();
  for (GtkWidget* w : toplevels) gtk_widget_destroy(w);
  // Released last, after the windows whose views use it.
  if (context_) g_object_unref(context_);
}

void DesktopShell::set_program_commands(ProgramCommands program) { program_ = std::move(program); }
// The handler gets the exit code and whether to start again: exit(3) calls it with (3, false),
// restart() with (0, true). Until one is set, both requests do nothing.
void DesktopShell::set_exit_handler(std::function<void(int, bool)> handler) {
  exit_handler_ = std::move(handler);
}

// Names the application to the automation session and answers its requests for a view. The session
// holds its own reference to the info, so ours is dropped.
void DesktopShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* shell = static_cast<DesktopShell*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell->config_.product_name.c_str());
  webkit_application_info_set_version(info, 1, 13, 2);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

// Automation drives the existing main window instead of getting a new one; null when that window
// is not open. open_window() marks views as controlled by automation when the option is on, which
// WebKit requires of a view handed over here.
WebKitWebView* DesktopShell::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  auto* shell = static_cast<DesktopShell*>(self);
  WebWindow* w = shell->find("main");
  return w ? w->view : nullptr;
}

// Opens in configured order, so the first window starts the web process that the others join. A
// repeated label is skipped, as open_window() then returns false.
void DesktopShell::create_configured_windows() {
  for (const auto& w : config_.windows) open_window(w);
}

// Builds one window from the inside out: scripts and message handler, then the view, then the GTK
// window around it, then the entry in windows_, and the page load last. Must run on the window
// thread. A label in use returns false before anything is created.
bool DesktopShell::open_window(const config::WindowConfig& cfg) {
  if (windows_.count(cfg.label)) return false;
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  auto bridge = bridge_script(cfg.label, ipc_key_);
  // The bridge goes first, so the plugins' scripts that follow can rely on window.__ORVALIN__.
  std::vector<std::string> scripts{bridge};
  for (const auto& s : plugins_.init_scripts()) scripts.push_back(s);
  for (const auto& s : scripts) {
    // Injected at document start, ahead of the page's own scripts, and into the top frame only: a
    // nested frame gets neither the bridge nor the key.
    WebKitUserScript* us =
        webkit_user_script_new(s.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, us);
    webkit_user_script_unref(us);
  }
  // Allocated on its own because signal handlers keep the raw pointer: the address must stay the
  // same when ipc_sources_ grows, and the object must live as long as the view.
  auto source = std::make_unique<IpcSource>(IpcSource{this, cfg.label});
  g_signal_connect(ucm, "script-message-with-reply-received::ipc",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer data) -> gboolean {
                     auto* src = static_cast<IpcSource*>(data);
                     src->shell->on_ipc(src, value, reply);
                     // TRUE tells WebKit that the message is taken and that the reply object will
                     // be answered, possibly later.
                     return TRUE;
                   }),
                   source.get());
  // Registered after the signal is connected, so no message can arrive without a handler.
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "ipc", nullptr);
  ipc_sources_.push_back(std::move(source));

  // Every window's page runs in the web process of the first one still open: the splash
  // and the main page otherwise start two processes side by side at launch, each with the
  // whole engine to load, and the main page waits for its own.
  WebKitWebView* related = windows_.empty() ? nullptr : windows_.begin()->second.view;
  // A related view takes its web context from the view it joins.
  auto* view = WEBKIT_WEB_VIEW(
      related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", ucm,
                             "is-controlled-by-automation", options_.automation, nullptr)
              : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", ucm,
                             "is-controlled-by-automation", options_.automation, nullptr));
  // The view holds its own reference to the content manager now.
  g_object_unref(ucm);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  // A page that vanishes (its web process crashed or went over its memory limit) says why.
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
                     const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "崩溃"
                                       : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "超出内存上限"
                                                                                            : "被终止";
                     log::lib()->warn("窗口 {} 的网页进程已结束：{}", static_cast<IpcSource*>(data)->label,
                                      why);
                   }),
                   ipc_sources_.back().get());
  // The start-up moments of each window's first page: its web process answered, then it loaded.
  g_signal_connect(
      view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
        const auto& label = static_cast<IpcSource*>(data)->label;
        if (event == WEBKIT_LOAD_COMMITTED) log::startup_moment(label + " page committed");
        if (event != WEBKIT_LOAD_FINISHED) return;
        log::startup_moment(label + " page loaded");
        g_signal_handlers_disconnect_matched(v, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, data);
      }),
      ipc_sources_.back().get());
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Without a GPU, compositing would go through the software GL renderer: tens of MiB in
  // the web process and its set-up at start, for nothing a plain CPU paint does not do.
  static const bool gpu = has_render_node();
  if (!gpu)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (cfg.background_color) {
    GdkRGBA rgba;
    std::string hex = *cfg.background_color;
    // "#1a2b3cff" has nine characters and becomes "#1a2b3c"; a seven-character colour passes
    // unchanged.
    if (hex.size() == 9) hex = hex.substr(0, 7);  // GDK parses "#rrggbb"; the alpha is opaque here
    // A colour that does not parse leaves the view's default background.
    if (gdk_rgba_parse(&rgba, hex.c_str())) webkit_web_view_set_background_color(view, &rgba);
  }

  GtkWidget* win = gtk_application_window_new(app_);
  gtk_window_set_title(GTK_WINDOW(win), cfg.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(win), cfg.width, cfg.height);
  GdkGeometry geo{};
  int hints = 0;
  // One positive minimum is enough to set the hint; the other dimension is passed on as
  // configured.
  if (cfg.min_width > 0 || cfg.min_height > 0) {
    geo.min_width = cfg.min_width;
    geo.min_height = cfg.min_height;
    hints |= GDK_HINT_MIN_SIZE;
  }
  // A limit on one side only still needs a value for the other: max_width 800 alone gives 800 by
  // G_MAXSHORT (32767), in effect no limit on height.
  if (cfg.max_width || cfg.max_height) {
    geo.max_width = cfg.max_width.value_or(G_MAXSHORT);
    geo.max_height = cfg.max_height.value_or(G_MAXSHORT);
    hints |= GDK_HINT_MAX_SIZE;
  }
  // GDK reads only the fields of `geo` whose flags are set, so the zeros left in the others do no
  // harm.
  if (hints) gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &geo, GdkWindowHints(hints));
  gtk_window_set_resizable(GTK_WINDOW(win), cfg.resizable);
  gtk_window_set_decorated(GTK_WINDOW(win), cfg.decorations);
  gtk_window_set_focus_on_map(GTK_WINDOW(win), cfg.focus);
  if (cfg.center) gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER);
  // A small image for task bars and a large one for switchers, both inside the executable.
  GList* icons = nullptr;
  // An icon that fails to load is left out of the list; the window opens all the same.
  for (const char* name : {"icons/32x32.png", "icons/128x128.png"})
    if (GdkPixbuf* icon = load_icon(name)) icons = g_list_append(icons, icon);
  gtk_window_set_icon_list(GTK_WINDOW(win), icons);
  // The window took its own references, so the list is freed together with the ones load_icon()
  // returned.
  g_list_free_full(icons, g_object_unref);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  // The view is shown inside a window that may itself stay hidden, so a later window_show() has
  // only the window to show.
  gtk_widget_show(GTK_WIDGET(view));

  g_signal_connect(win, "delete-event",
                   G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer self) -> gboolean {
                     auto* shell = static_cast<DesktopShell*>(self);
                     for (auto& [label, w] : shell->windows_) {
                       // The flag is read at the moment of closing, so hide_on_close() can be
                       // called after the window has opened. TRUE stops GTK's default handling,
                       // and the window and its page survive hidden; FALSE lets GTK destroy the
                       // window, which leads to forget() through "destroy".
                       if (w.window == widget && w.hide_on_close) {
                         gtk_widget_hide(widget);
                         return TRUE;
                       }
                     }
                     return FALSE;
                   }),
                   this);
  g_signal_connect(win, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer self) {
                     static_cast<DesktopShell*>(self)->forget(widget);
                   }),
                   this);
  // WebDriver closes a browsing context through the view.
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView* v, gpointer) {
                     gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(v)));
                   }),
                   nullptr);

  // Entered under its label before the load starts, so requests by label and the duplicate check
  // see the window from here on. The last field is hide_on_close, off until hide_on_close() sets
  // it.
  windows_[cfg.label] = WebWindow{cfg.label, win, view, false};
  webkit_web_view_load_uri(view, page_url(cfg.url).c_str());
  // A window configured as invisible still loads its page and waits for a show request.
  if (cfg.visible) {
    gtk_widget_show(win);
    // On screen now, not when the main loop next waits: the rest of start-up runs first.
    gdk_display_flush(gtk_widget_get_display(win));
  }
  return true;
}

// Drops the entry of a window that is being destroyed; the widget itself is GTK's to free. The
// search goes by widget because the signal does not carry the label.
void DesktopShell::forget(GtkWidget* window) {
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it->second.window == window) {
      windows_.erase(it);
      // Leaves at once: the erased iterator must not be advanced.
      return;
    }
  }
}

// Has no effect on a label that is not open, so call it after the window was created.
void DesktopShell::hide_on_close(const std::string& label) {
  if (auto* w = find(label)) w->hide_on_close = true;
}

GtkWindow* DesktopShell::gtk_window(const std::string& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : GTK_WINDOW(it->second.window);
}

// The pointer is valid until forget() removes the window, so use it on the window thread and do
// not keep it.
DesktopShell::WebWindow* DesktopShell::find(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second;
}

bool DesktopShell::window_exists(std::string_view label) {
  return call_on_window_thread<bool>([this, l = std::string(label)] { return find(l) != nullptr; });
}

// False both for a hidden window and for an unknown label; window_exists() tells them apart.
bool DesktopShell::window_is_visible(std::string_view label) {
  return call_on_window_thread<bool>([this, l = std::string(label)] {
    auto* w = find(l);
    return w && gtk_widget_get_visible(w->window);
  });
}

void DesktopShell::window_show(std::string_view label) {
  run_on_window_thread([this, l = std::string(label)] {
    if (auto* w = find(l)) gtk_widget_show(w->window);
  });
}

void DesktopShell::window_focus(std::string_view label) {
  run_on_window_thread([this, l = std::string(label)] {
    if (auto* w = find(l)) {
      // Presenting raises the window; the view then takes the keyboard focus so that keys reach
      // the page.
      gtk_window_present(GTK_WINDOW(w->window));
      gtk_widget_grab_focus(GTK_WIDGET(w->view));
    }
  });
}

void DesktopShell::window_close(std::string_view label) {
  // The label is copied into the closure, which may run after this call has returned and the
  // caller's text is gone.
  post_to_window_thread([this, l = std::string(label)] {
    // A close request: the window's own close handling decides (main hides).
    if (auto* w = find(l)) gtk_window_close(GTK_WINDOW(w->window));
  });
}

void DesktopShell::create_window(std::string_view url, std::string_view label, std::string_view title) {
  std::string u(url);
  // Accepts pages of the bundle only: text containing "://" anywhere, or starting with "//", is
  // refused, while "settings.html" passes.
  if (u.find("://") != std::string::npos || u.rfind("//", 0) == 0) {
    log::lib()->warn("create_new_window: 只能打开应用内页面: {}", u);
    return;
  }
  config::WindowConfig cfg;
  cfg.label = label;
  cfg.url = u;
  cfg.title = title;
  // A label in use shows up only once this runs on the window thread, so it is logged there
  // instead of being returned.
  run_on_window_thread([this, cfg] {
    if (!open_window(cfg)) log::lib()->info("窗口标签已被使用: {}", cfg.label);
  });
}

// The result says only whether the window exists: an `op` that matches no branch changes nothing
// and still gives true.
bool DesktopShell::window_op(std::string_view label, std::string_view op) {
  return call_on_window_thread<bool>([this, l = std::string(label), o = std::string(op)] {
    auto* w = find(l);
    if (!w) return false;
    GtkWindow* win = GTK_WINDOW(w->window);
    if (o == "show") {
      gtk_widget_show(w->window);
    } else if (o == "hide") {
      gtk_widget_hide(w->window);
    } else if (o == "close") {
      // Only a request, which passes through "delete-event": a window with hide_on_close set is
      // hidden, not destroyed.
      gtk_window_close(win);
    } else if (o == "set_focus") {
      gtk_window_present(win);
    } else if (o == "minimize") {
      gtk_window_iconify(win);
    } else if (o == "toggle_maximize") {
      if (gtk_window_is_maximized(win))
        gtk_window_unmaximize(win);
      else
        gtk_window_maximize(win);
    } else if (o == "start_dragging") {
      GdkDisplay* display = gtk_widget_get_display(w->window);
      GdkSeat* seat = gdk_display_get_default_seat(display);
      GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
      if (pointer) {
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        // The request carries no mouse event, so the move starts from the pointer's present screen
        // position with button 1, the primary one, taken as held. Without a pointer device nothing
        // moves.
        gtk_window_begin_move_drag(win, 1, x, y, GDK_CURRENT_TIME);
      }
    }
    return true;
  });
}

bool DesktopShell::notify(const std::string& title, const std::string& body) {
  run_on_window_thread([this, title, body] {
    GNotification* n = g_notification_new(title.c_str());
    if (!body.empty()) g_notification_set_body(n, body.c_str());
    // Sent without an id, so a later notification does not replace this one and it cannot be
    // withdrawn.
    g_application_send_notification(G_APPLICATION(app_), nullptr, n);
    g_object_unref(n);
  });
  return true;
}

void DesktopShell::open_uri(const std::string& uri) {
  // The launch runs on the window thread, but the exception has to be thrown in the caller's. The
  // failure therefore travels back as text, with an empty string for success.
  auto error = call_on_window_thread<std::string>([uri] {
    GError* err = nullptr;
    if (gtk_parts::launch_default_for_uri(uri, &err)) return std::string();
    // Copied into a std::string before the GError that owns the message is freed.
    std::string msg = err ? err->message : "no handler";
    if (err) g_error_free(err);
    return msg;
  });
  if (!error.empty()) throw std::runtime_error("failed to open " + uri + ": " + error);
}

void DesktopShell::exit(int code) {
  // The handler is looked up when the closure runs, not when exit() is called.
  post_to_window_thread([this, code] {
    if (exit_handler_) exit_handler_(code, false);
  });
}

void DesktopShell::restart() {
  post_to_window_thread([this] {
    if (exit_handler_) exit_handler_(0, true);
  });
}

}  // namespace orvalin::shell
