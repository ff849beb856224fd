#include "app/desktop_app.hpp"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include "app/context.hpp"
#include "app/tray.hpp"
#include "config/app_dirs.hpp"
#include "core/task_pool.hpp"
#include "logging/log.hpp"
#include "logging/startup_moment.hpp"
#include "mpris/media_controls.hpp"
#include "plugins/plugins.hpp"
#include "shell/bundle.hpp"
#include "shell/gtk/accessibility_bus.hpp"
#include "shell/gtk/desktop_shell.hpp"
#include "shell/gtk/desktop_theme.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/tray_host.hpp"
#include "shell/software_gl.hpp"
#include "shell/web_process_env.hpp"

#include "command/dispatcher.hpp"
#include "command/main_window_player.hpp"

namespace orvalin::app {
namespace {

// The permission for the automation-only hook that clicks a tray menu item;
// it exists only when the program runs under WebDriver.
constexpr const char* kAutomationCapability = R"json([{
  "identifier": "automation",
  "windows": ["main"],
  "permissions": [{ "plugin": "automation", "allow": ["tray_menu_click"] }]
}])json";

// The icon's name in the icon theme (the package installs it into hicolor).
constexpr const char* kThemeIcon = "orvalin";

class DesktopApp {
 public:
  DesktopApp(Context ctx, const std::vector<std::string>& argv, LaunchFlags flags)
      : ctx_(std::move(ctx)),
        argv_(argv),
        flags_(flags),
        dirs_(config::AppDirs::for_identifier(ctx_.config.identifier)) {}

  int run();

 private:
  static int on_command_line(GApplication*, GApplicationCommandLine* cl, gpointer self);
  void start(const std::vector<std::string>& argv);
  void setup();
  void second_launch(const std::vector<std::string>& argv);
  void create_tray();
  void on_tray_item(const std::string& id);
  void quit(int code, bool restart);
  std::vector<std::string> deep_links();

  Context ctx_;
  std::vector<std::string> argv_;
  LaunchFlags flags_;
  config::AppDirs dirs_;
  GtkApplication* gtk_app_ = nullptr;
  bool started_ = false;
  int exit_code_ = 0;
  bool restart_ = false;
  std::unique_ptr<core::TaskPool> tasks_;
  shell::PluginRegistry plugins_;
  std::unique_ptr<plugins::PluginEnv> env_;
  config::PermissionSet permissions_;  // the embedded set, plus the automation hook's grant
  std::unique_ptr<shell::DesktopShell> shell_;
  std::unique_ptr<shell::TrayHostWatch> tray_host_;
  std::unique_ptr<Tray> tray_;
  std::mutex links_mutex_;
  std::vector<std::string> links_;
  std::shared_ptr<player::SharedPlayer> player_;
  std::unique_ptr<command::Dispatcher> dispatcher_;
  std::unique_ptr<mpris::MediaControls> media_controls_;
};

std::vector<std::string> DesktopApp::deep_links() {
  std::lock_guard lock(links_mutex_);
  return links_;
}

int DesktopApp::run() {
  shell::mark_window_thread();

  // Under WebDriver the program runs non-unique unless a test asks for the hand-over.
  auto flags = G_APPLICATION_HANDLES_COMMAND_LINE;
  if (flags_.automation && !flags_.single_instance_in_automation)
    flags = GApplicationFlags(flags | G_APPLICATION_NON_UNIQUE);
  gtk_app_ = gtk_application_new(ctx_.config.identifier.c_str(), flags);
  g_signal_connect(gtk_app_, "command-line", G_CALLBACK(on_command_line), this);
  auto on_signal = +[](gpointer self) -> gboolean {
    log::lib()->info("收到终止信号，退出");
    static_cast<DesktopApp*>(self)->quit(0, false);
    return G_SOURCE_CONTINUE;
  };
  g_unix_signal_add(SIGTERM, on_signal, this);
  g_unix_signal_add(SIGINT, on_signal, this);

  shell::keep_gdk_off_gl();
  if (!shell::has_render_node()) {
    std::error_code ec;
    shell::use_cpu_egl(shell::find_cpu_egl_library(std::filesystem::read_symlink("/proc/self/exe", ec)),
                       dirs_.cache);
  }
  shell::tune_web_process_environment();
  shell::defer_desktop_theme();
  // The connection is the one the application registers on next (the session bus's is
  // shared), so asking costs no connection of its own.
  if (GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    shell::request_accessibility_bus(session);
    g_object_unref(session);
  }
  std::vector<char*> cargv;
  for (auto& a : argv_) cargv.push_back(a.data());
  int status = g_application_run(G_APPLICATION(gtk_app_), static_cast<int>(cargv.size()), cargv.data());
  if (started_) status = exit_code_;
  std::fflush(stdout);
  if (restart_) {
    std::vector<char*> args;
    for (auto& a : argv_) args.push_back(a.data());
    args.push_back(nullptr);
    execv("/proc/self/exe", args.data());
    log::lib()->error("重启失败");
  }
  return status;
}

int DesktopApp::on_command_line(GApplication*, GApplicationCommandLine* cl, gpointer data) {
  auto* self = static_cast<DesktopApp*>(data);
  int argc = 0;
  gchar** raw = g_application_command_line_get_arguments(cl, &argc);
  std::vector<std::string> argv(raw, raw + argc);
  g_strfreev(raw);
  if (!self->started_) {
    self->started_ = true;
    self->start(argv);
  } else {
    self->second_launch(argv);
  }
  return 0;
}

void DesktopApp::start(const std::vector<std::string>& argv) {
  // GTK has connected to the display by now; no program or web process was started yet.
  shell::settle_desktop_theme();
  // Only the running instance writes the log; a second launch just hands over.
  log::open_log_file(dirs_.log / (ctx_.config.product_name + ".log"));
  log::lib()->info("{} {} 启动", ctx_.config.product_name, ctx_.config.version);
  log::startup_moment("application registered");
  g_application_hold(G_APPLICATION(gtk_app_));  // hidden in the tray is still running
  {
    std::lock_guard lock(links_mutex_);
    links_ = scheme_urls(argv, ctx_.config.deep_link_schemes);
  }
  tasks_ = std::make_unique<core::TaskPool>(4);

  shell::ShellOptions options;
  options.automation = flags_.automation;
  options.dev_url = dev_url(flags_, ctx_.config.dev_url);
  permissions_ = ctx_.permissions;
  if (flags_.automation) permissions_.merge(config::PermissionSet::parse(kAutomationCapability));

  // The shell is created before the plugins so that they can reach the desktop;
  // it only reads the registry when a page calls.
  shell_ = std::make_unique<shell::DesktopShell>(gtk_app_, ctx_.config, permissions_, plugins_, *tasks_,
                                                 dirs_, options);
  env_ = std::make_unique<plugins::PluginEnv>(
      plugins::PluginEnv{ctx_.config, dirs_, *shell_, [this] { return deep_links(); }});
  plugins::register_all(plugins_, *env_);
  media_controls_ = std::make_unique<mpris::MediaControls>(
      plugins_, *shell_,
      mpris::MediaControls::Options{
          "orvalin", [this] { on_tray_item("show_and_focus"); }, [this] { quit(0, false); },
          [this](const mpris::PlayerState& s) {
            if (GtkWindow* main = shell_->gtk_window("main"))
              gtk_window_set_title(main, mpris::window_title(s, ctx_.config.product_name).c_str());
          }});
  if (flags_.automation) {
    plugins_.add_plugin("automation");
    plugins_.add_command("automation", "tray_menu_click",
                         [this](const shell::PluginCall& c) -> nlohmann::ordered_json {
                           auto id = shell::arg<std::string>(c, "id");
                           shell::post_to_window_thread([this, id] { on_tray_item(id); });
                           return nullptr;
                         });
  }
  shell_->set_exit_handler([this](int code, bool restart) { quit(code, restart); });

  shell_->create_configured_windows();
  log::startup_moment("windows created");
  setup();
}

void DesktopApp::setup() {
  if (!shell_->gtk_window("main")) {
    std::fprintf(stderr, "Failed to setup app: no main window\n");
    quit(1, false);
    return;
  }
  shell_->hide_on_close("main");

  if (ctx_.config.tray_icon_path) {
    // The icon is made once a tray can show it (see TrayHostWatch); closing "main" hides it
    // all the same.
    tray_host_ =
        std::make_unique<shell::TrayHostWatch>(g_application_get_dbus_connection(G_APPLICATION(gtk_app_)),
                                               gdk_display_get_default(), [this] { create_tray(); });
  }

  media_controls_->start(g_application_get_dbus_connection(G_APPLICATION(gtk_app_)));

  // The engine opens the default device off the window thread: the sound server may take
  // long to answer (or never), and the splash and the main page wait for nothing else here.
  player_ = command::make_shared_player(*shell_, command::Making::in_background);
  dispatcher_ = std::make_unique<command::Dispatcher>(*shell_, player_);
  shell_->set_program_commands(
      [this](std::string_view name, nlohmann::ordered_json args, shell::Reply reply) {
        return dispatcher_->dispatch(name, std::move(args), command::Responder{reply.resolve, reply.reject});
      });
}

void DesktopApp::create_tray() {
  // An installed program's tray icon comes from the icon theme, so a theme may restyle it.
  // The windows keep the images inside the executable: asking the theme at start costs
  // the host 2-3 MiB and ~20 ms on the window thread, and desktops name a window's icon
  // from its desktop entry anyway.
  const bool themed = gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), kThemeIcon);
  std::string icon = kThemeIcon;
  if (!themed) {
    // The indicator takes an image file: the one inside the executable is written out.
    const auto icon_file = dirs_.cache / *ctx_.config.tray_icon_path;
    icon = icon_file.string();
    if (auto data = shell::resources_bundle().read(*ctx_.config.tray_icon_path)) {
      std::error_code ec;
      std::filesystem::create_directories(icon_file.parent_path(), ec);
      if (FILE* f = std::fopen(icon.c_str(), "wb")) {
        std::fwrite(data->data(), 1, data->size(), f);
        std::fclose(f);
      }
    }
  }
  tray_ = Tray::create(ctx_.config.tray_icon_id.value_or("main"), icon);
  if (tray_)
    tray_->set_menu({{"show_and_focus", "显示主界面"}, {"quit", "退出"}},
                    [this](const std::string& item) { on_tray_item(item); });
}

void DesktopApp::on_tray_item(const std::string& id) {
  if (id == "show_and_focus") {
    shell_->window_show("main");
    shell_->window_focus("main");
  } else if (id == "quit") {
    quit(0, false);
  } else {
    auto quoted = debug_rendering({id});  // ["id"]
    log::lib()->info("menu item {} not handled", quoted.substr(1, quoted.size() - 2));
  }
}

void DesktopApp::second_launch(const std::vector<std::string>& argv) {
  log::lib()->info("{}", debug_rendering(redacted_for_log(argv)));
  auto urls = scheme_urls(argv, ctx_.config.deep_link_schemes);
  if (!urls.empty()) {
    {
      std::lock_guard lock(links_mutex_);
      links_ = urls;
    }
    shell_->emit_to("main", "deep-link://new-url", urls);
  }
  shell_->window_show("main");
  shell_->window_focus("main");
}

void DesktopApp::quit(int code, bool restart) {
  exit_code_ = code;
  restart_ = restart;
  shell::run_on_window_thread([this] { g_application_quit(G_APPLICATION(gtk_app_)); });
}

}  // namespace

int run_desktop(const std::vector<std::string>& argv, const LaunchFlags& flags) {
  Context ctx = build_context_on_large_stack();
  // The application object lives until the process ends: pool threads and the
  // engine may still hold it while the process exits.
  auto* app = new DesktopApp(std::move(ctx), argv, flags);
  int code = app->run();
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

}  // namespace orvalin::app
