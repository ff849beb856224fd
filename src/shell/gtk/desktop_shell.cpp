#include "shell/gtk/desktop_shell.hpp"

#include <atomic>
#include <fstream>
#include <sstream>

#include <libsoup/soup.h>

#include "config/scope.hpp"
#include "logging/log.hpp"
#include "shell/bridge_script.hpp"
#include "shell/bundle.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/task_pool.hpp"
#include "shell/uri_paths.hpp"

namespace orvalin::shell {

struct DesktopShell::IpcSource {
  DesktopShell* shell;
  std::string label;
};

namespace {

constexpr const char* kAppScheme = "app";
constexpr const char* kAssetScheme = "asset";

// JSON that is also safe inside a script: every non-ASCII character escaped.
std::string script_json(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

void finish(WebKitURISchemeRequest* request, int status, const std::string& mime, std::string body) {
  auto* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(resp, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(resp, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(resp, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, resp);
  g_object_unref(resp);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

GdkPixbuf* load_icon(const std::string& name) {
  auto data = resources_bundle().read(name);
  if (!data) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GdkPixbuf* pix = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(data->data()), data->size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pix = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pix) g_object_ref(pix);
  }
  g_object_unref(loader);
  return pix;
}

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

}  // namespace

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
                return program_ && program_(name, std::move(args), std::move(reply));
              }),
      plugins_(plugins) {
  // Website data (IndexedDB, localStorage) lives with the application's data.
  auto data_dir = (dirs_.data / "webview").string();
  auto cache_dir = (dirs_.cache / "webview").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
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
  windows_.clear();
  for (GtkWidget* w : toplevels) gtk_widget_destroy(w);
  if (context_) g_object_unref(context_);
}

void DesktopShell::set_program_commands(ProgramCommands program) { program_ = std::move(program); }
void DesktopShell::set_exit_handler(std::function<void(int, bool)> handler) {
  exit_handler_ = std::move(handler);
}

void DesktopShell::register_schemes() {
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(context_);
  for (const char* scheme : {kAppScheme, kAssetScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(sm, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, scheme);
  }
  webkit_web_context_register_uri_scheme(context_, kAppScheme, on_app_scheme, this, nullptr);
  webkit_web_context_register_uri_scheme(context_, kAssetScheme, on_asset_scheme, this, nullptr);
}

void DesktopShell::on_app_scheme(WebKitURISchemeRequest* request, gpointer) {
  const Bundle& bundle = page_bundle();
  auto path = uri_path(webkit_uri_scheme_request_get_uri(request));
  auto file = resolve_app_path(path, [&bundle](const std::string& name) { return bundle.has(name); });
  std::optional<std::string> body = file ? bundle.read(*file) : std::nullopt;
  if (!body) {
    finish(request, 404, "text/plain", "not found");
    return;
  }
  finish(request, 200, mime_type_for(*file), std::move(*body));
}

void DesktopShell::on_asset_scheme(WebKitURISchemeRequest* request, gpointer self) {
  auto* shell = static_cast<DesktopShell*>(self);
  if (!shell->config_.asset_protocol_enabled) {
    finish(request, 403, "text/plain", "asset protocol disabled");
    return;
  }
  auto path =
      resolve_asset_path(uri_path(webkit_uri_scheme_request_get_uri(request)), shell->config_.asset_scope);
  std::error_code ec;
  if (!path || !std::filesystem::is_regular_file(*path, ec)) {
    finish(request, path ? 404 : 403, "text/plain", path ? "not found" : "forbidden");
    return;
  }
  std::ifstream in(*path, std::ios::binary);
  std::stringstream buf;
  buf << in.rdbuf();
  finish(request, 200, mime_type_for(path->filename().string()), buf.str());
}

void DesktopShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* shell = static_cast<DesktopShell*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, shell->config_.product_name.c_str());
  webkit_application_info_set_version(info, 1, 13, 2);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

WebKitWebView* DesktopShell::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  auto* shell = static_cast<DesktopShell*>(self);
  WebWindow* w = shell->find("main");
  return w ? w->view : nullptr;
}

std::string DesktopShell::page_url(const std::string& page) const {
  std::string rel = page;
  while (!rel.empty() && rel[0] == '/') rel.erase(0, 1);
  // The page routes by path: it must start at "/", which both servers answer with index.html.
  if (rel == "index.html") rel.clear();
  if (options_.dev_url) {
    std::string base = *options_.dev_url;
    if (base.empty() || base.back() != '/') base += '/';
    if (!rel.empty() && rel.find('.') == std::string::npos) rel += ".html";
    return base + rel;
  }
  return std::string(kAppScheme) + "://localhost/" + rel;
}

void DesktopShell::create_configured_windows() {
  for (const auto& w : config_.windows) open_window(w);
}

bool DesktopShell::open_window(const config::WindowConfig& cfg) {
  if (windows_.count(cfg.label)) return false;
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  auto bridge = bridge_script(cfg.label);
  std::vector<std::string> scripts{bridge};
  for (const auto& s : plugins_.init_scripts()) scripts.push_back(s);
  for (const auto& s : scripts) {
    WebKitUserScript* us =
        webkit_user_script_new(s.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, us);
    webkit_user_script_unref(us);
  }
  auto source = std::make_unique<IpcSource>(IpcSource{this, cfg.label});
  g_signal_connect(ucm, "script-message-with-reply-received::ipc",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer data) -> gboolean {
                     auto* src = static_cast<IpcSource*>(data);
                     src->shell->on_ipc(src, value, reply);
                     return TRUE;
                   }),
                   source.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "ipc", nullptr);
  ipc_sources_.push_back(std::move(source));

  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", ucm,
                                   "is-controlled-by-automation", options_.automation, nullptr));
  g_object_unref(ucm);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  if (cfg.background_color) {
    GdkRGBA rgba;
    std::string hex = *cfg.background_color;
    if (hex.size() == 9) hex = hex.substr(0, 7);  // GDK parses "#rrggbb"; the alpha is opaque here
    if (gdk_rgba_parse(&rgba, hex.c_str())) webkit_web_view_set_background_color(view, &rgba);
  }

  GtkWidget* win = gtk_application_window_new(app_);
  gtk_window_set_title(GTK_WINDOW(win), cfg.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(win), cfg.width, cfg.height);
  GdkGeometry geo{};
  int hints = 0;
  if (cfg.min_width > 0 || cfg.min_height > 0) {
    geo.min_width = cfg.min_width;
    geo.min_height = cfg.min_height;
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (cfg.max_width || cfg.max_height) {
    geo.max_width = cfg.max_width.value_or(G_MAXSHORT);
    geo.max_height = cfg.max_height.value_or(G_MAXSHORT);
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints) gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &geo, GdkWindowHints(hints));
  gtk_window_set_resizable(GTK_WINDOW(win), cfg.resizable);
  gtk_window_set_decorated(GTK_WINDOW(win), cfg.decorations);
  gtk_window_set_focus_on_map(GTK_WINDOW(win), cfg.focus);
  if (cfg.center) gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER);
  if (GdkPixbuf* icon = load_icon("icons/128x128.png")) {
    gtk_window_set_icon(GTK_WINDOW(win), icon);
    g_object_unref(icon);
  }
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));

  g_signal_connect(win, "delete-event",
                   G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer self) -> gboolean {
                     auto* shell = static_cast<DesktopShell*>(self);
                     for (auto& [label, w] : shell->windows_) {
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

  windows_[cfg.label] = WebWindow{cfg.label, win, view, false};
  webkit_web_view_load_uri(view, page_url(cfg.url).c_str());
  if (cfg.visible) gtk_widget_show(win);
  return true;
}

void DesktopShell::forget(GtkWidget* window) {
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it->second.window == window) {
      windows_.erase(it);
      return;
    }
  }
}

void DesktopShell::hide_on_close(const std::string& label) {
  if (auto* w = find(label)) w->hide_on_close = true;
}

GtkWindow* DesktopShell::gtk_window(const std::string& label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : GTK_WINDOW(it->second.window);
}

DesktopShell::WebWindow* DesktopShell::find(std::string_view label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : &it->second;
}

void DesktopShell::on_ipc(IpcSource* source, JSCValue* message, WebKitScriptMessageReply* reply) {
  char* text = jsc_value_to_json(message, 0);
  auto doc = nlohmann::ordered_json::parse(text ? text : "null", nullptr, false);
  g_free(text);
  // The answer may come from a pool thread later: keep the reply and the
  // script context alive, and answer on the window thread, once.
  webkit_script_message_reply_ref(reply);
  auto* ctx = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
  struct Pending {
    WebKitScriptMessageReply* reply;
    JSCContext* ctx;
    std::atomic<bool> answered{false};
    ~Pending() {
      webkit_script_message_reply_unref(reply);
      g_object_unref(ctx);
    }
  };
  auto pending = std::make_shared<Pending>();
  pending->reply = reply;
  pending->ctx = ctx;
  auto answer = [pending](nlohmann::ordered_json envelope) {
    if (pending->answered.exchange(true)) return;
    run_on_window_thread([pending, text = script_json(envelope)] {
      JSCValue* v = jsc_value_new_string(pending->ctx, text.c_str());
      webkit_script_message_reply_return_value(pending->reply, v);
      g_object_unref(v);
    });
  };
  Reply r{[answer](nlohmann::ordered_json value) {
            answer({{"ok", true}, {"value", std::move(value)}});
          },
          [answer](nlohmann::ordered_json error) {
            answer({{"ok", false}, {"error", std::move(error)}});
          }};
  if (!doc.is_object() || !doc.contains("cmd") || !doc["cmd"].is_string()) {
    r.reject("invalid call: expected {cmd, args}");
    return;
  }
  auto args = doc.contains("args") ? doc["args"] : nlohmann::ordered_json::object();
  router_.route(source->label, doc["cmd"].get<std::string>(), std::move(args), std::move(r));
}

void DesktopShell::eval_in(WebWindow& w, const std::string& script) {
  webkit_web_view_evaluate_javascript(w.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

void DesktopShell::emit_to(std::string_view window, std::string_view event,
                           const nlohmann::ordered_json& payload) {
  std::string script = "window.__ORVALIN__ && window.__ORVALIN__.__dispatch(" +
                       script_json({{"event", std::string(event)}, {"payload", payload}}) + ");";
  run_on_window_thread([this, label = std::string(window), script = std::move(script)] {
    if (auto* w = find(label)) eval_in(*w, script);
  });
}

void DesktopShell::emit_all(std::string_view event, const nlohmann::ordered_json& payload) {
  std::string script = "window.__ORVALIN__ && window.__ORVALIN__.__dispatch(" +
                       script_json({{"event", std::string(event)}, {"payload", payload}}) + ");";
  run_on_window_thread([this, script = std::move(script)] {
    for (auto& [label, w] : windows_) eval_in(w, script);
  });
}

bool DesktopShell::window_exists(std::string_view label) {
  return call_on_window_thread<bool>([this, l = std::string(label)] { return find(l) != nullptr; });
}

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
      gtk_window_present(GTK_WINDOW(w->window));
      gtk_widget_grab_focus(GTK_WIDGET(w->view));
    }
  });
}

void DesktopShell::window_close(std::string_view label) {
  post_to_window_thread([this, l = std::string(label)] {
    // A close request: the window's own close handling decides (main hides).
    if (auto* w = find(l)) gtk_window_close(GTK_WINDOW(w->window));
  });
}

void DesktopShell::create_window(std::string_view url, std::string_view label, std::string_view title) {
  std::string u(url);
  if (u.find("://") != std::string::npos || u.rfind("//", 0) == 0) {
    log::lib()->warn("create_new_window: 只能打开应用内页面: {}", u);
    return;
  }
  config::WindowConfig cfg;
  cfg.label = label;
  cfg.url = u;
  cfg.title = title;
  run_on_window_thread([this, cfg] {
    if (!open_window(cfg)) log::lib()->info("窗口标签已被使用: {}", cfg.label);
  });
}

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
        gtk_window_begin_move_drag(win, 1, x, y, GDK_CURRENT_TIME);
      }
    }
    return true;
  });
}

void DesktopShell::message_dialog(std::string_view window, const std::string& title,
                                  const std::string& message, const std::string& kind,
                                  const std::string& ok_label) {
  call_on_window_thread<bool>([=, this, l = std::string(window)] {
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
  auto chosen = std::make_shared<std::optional<std::string>>();
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  run_on_window_thread([this, l = std::string(window), items, chosen, done] {
    GtkWidget* menu = gtk_menu_new();
    fill_menu(menu, items, chosen);
    gtk_widget_show_all(menu);
    if (auto* w = find(l)) gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(w->view), nullptr);
    // An item's "activate" comes after the menu's "deactivate": answer from an idle callback.
    auto* holder = new std::shared_ptr<std::promise<void>>(done);
    g_signal_connect_data(
        menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer data) {
          auto* h = static_cast<std::shared_ptr<std::promise<void>>*>(data);
          auto* copy = new std::shared_ptr<std::promise<void>>(*h);
          g_object_ref(shell);
          g_idle_add(
              +[](gpointer d) -> gboolean {
                auto* p = static_cast<std::shared_ptr<std::promise<void>>*>(d);
                try {
                  (*p)->set_value();
                } catch (const std::future_error&) {
                }
                delete p;
                return G_SOURCE_REMOVE;
              },
              copy);
          g_object_unref(shell);
        }),
        holder,
        +[](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<std::promise<void>>*>(data); },
        GConnectFlags(0));
    gtk_menu_popup_at_pointer(GTK_MENU(menu), nullptr);
    if (!gtk_widget_get_visible(menu)) {
      try {
        done->set_value();
      } catch (const std::future_error&) {
      }
    }
  });
  if (on_window_thread()) return std::nullopt;  // cannot wait on the thread that answers
  finished.wait();
  return *chosen;
}

bool DesktopShell::notify(const std::string& title, const std::string& body) {
  run_on_window_thread([this, title, body] {
    GNotification* n = g_notification_new(title.c_str());
    if (!body.empty()) g_notification_set_body(n, body.c_str());
    g_application_send_notification(G_APPLICATION(app_), nullptr, n);
    g_object_unref(n);
  });
  return true;
}

void DesktopShell::open_uri(const std::string& uri) {
  auto error = call_on_window_thread<std::string>([uri] {
    GError* err = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) return std::string();
    std::string msg = err ? err->message : "no handler";
    if (err) g_error_free(err);
    return msg;
  });
  if (!error.empty()) throw std::runtime_error("failed to open " + uri + ": " + error);
}

void DesktopShell::exit(int code) {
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
