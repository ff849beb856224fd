#pragma once
// The desktop shell over GTK and WebKitGTK: web-view windows addressed by
// label, the page's URI schemes, the IPC bridge, events to pages, and the
// window-thread services the plugins use.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "config/app_config.hpp"
#include "config/app_dirs.hpp"
#include "config/permissions.hpp"
#include "shell/app_handle.hpp"
#include "shell/desktop.hpp"
#include "shell/ipc_router.hpp"
#include "shell/plugin_registry.hpp"

namespace orvalin::shell {

struct ShellOptions {
  bool automation = false;             // WebDriver may control the views
  std::optional<std::string> dev_url;  // load pages from the development server
};

class DesktopShell : public AppHandle, public Desktop {
 public:
  DesktopShell(GtkApplication* app, const config::AppConfig& config, const config::PermissionSet& permissions,
               const PluginRegistry& plugins, TaskPool& tasks, config::AppDirs dirs, ShellOptions options);
  ~DesktopShell() override;

  void set_program_commands(ProgramCommands program);
  // Called with the exit code when the program should end, and for a restart.
  void set_exit_handler(std::function<void(int code, bool restart)> handler);

  // Window thread only.
  void create_configured_windows();
  bool open_window(const config::WindowConfig& cfg);
  // A close request on this window hides it instead.
  void hide_on_close(const std::string& label);
  GtkWindow* gtk_window(const std::string& label) const;

  // AppHandle
  void emit_to(std::string_view window, std::string_view event,
               const nlohmann::ordered_json& payload) override;
  bool window_exists(std::string_view label) override;
  bool window_is_visible(std::string_view label) override;
  void window_show(std::string_view label) override;
  void window_focus(std::string_view label) override;
  void window_close(std::string_view label) override;
  void create_window(std::string_view url, std::string_view label, std::string_view title) override;
  TaskPool& tasks() override { return tasks_; }

  // Desktop
  void emit_all(std::string_view event, const nlohmann::ordered_json& payload) override;
  bool window_op(std::string_view label, std::string_view op) override;
  void message_dialog(std::string_view window, const std::string& title, const std::string& message,
                      const std::string& kind, const std::string& ok_label) override;
  bool ask_dialog(std::string_view window, const std::string& title, const std::string& message,
                  const std::string& kind, const std::string& ok_label,
                  const std::string& cancel_label) override;
  std::vector<std::string> open_dialog(std::string_view window, const std::string& title, bool directory,
                                       bool multiple) override;
  std::optional<std::string> popup_menu(std::string_view window,
                                        const nlohmann::ordered_json& items) override;
  bool notify(const std::string& title, const std::string& body) override;
  void open_uri(const std::string& uri) override;
  void exit(int code) override;
  void restart() override;

 private:
  struct WebWindow {
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    bool hide_on_close = false;
  };
  struct IpcSource;

  void register_schemes();
  std::string page_url(const std::string& page) const;
  // Every page of ours starts with this ("app://localhost/", or the development server's origin).
  std::string own_prefix() const;
  std::string own_origin() const;
  bool from_own_page(const std::string& label, const nlohmann::ordered_json& message);
  WebWindow* find(std::string_view label);
  void eval_in(WebWindow& w, const std::string& script);
  void on_ipc(IpcSource* source, JSCValue* message, WebKitScriptMessageReply* reply);
  void forget(GtkWidget* window);

  static void on_app_scheme(WebKitURISchemeRequest* request, gpointer self);
  static void on_asset_scheme(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);

  GtkApplication* app_;
  const config::AppConfig& config_;
  TaskPool& tasks_;
  config::AppDirs dirs_;
  ShellOptions options_;
  IpcRouter router_;
  ProgramCommands program_;
  std::function<void(int, bool)> exit_handler_;
  const PluginRegistry& plugins_;
  WebKitWebContext* context_ = nullptr;
  std::map<std::string, WebWindow, std::less<>> windows_;  // window thread only
  std::vector<std::unique_ptr<IpcSource>> ipc_sources_;
  const std::string ipc_key_;  // known to the bridge of our own pages only
};

}  // namespace orvalin::shell
