/*
 * Gives each test its own set of plugins, called by name with JSON arguments much as a page would
 * call them. The harness creates a temporary folder, derives the app's folders from it, parses the
 * embedded config and capabilities, and registers the plugins over a fake desktop. `call` looks up
 * the handler and passes the scope granted to "main"; `rejection` wraps it and turns a plugin
 * error into text. The folder is removed when the harness goes.
 */
#pragma once
// The plugins registered as the app registers them, over a throw-away data
// folder and a desktop that records what it was asked.
#include <filesystem>
#include <random>

#include <gtest/gtest.h>

#include "config/permissions.hpp"
#include "plugins/plugins.hpp"

namespace orvalin::testing {

class FakeDesktop : public shell::Desktop {
 public:
  void emit_all(std::string_view, const nlohmann::ordered_json&) override {}
  void emit_to(std::string_view, std::string_view, const nlohmann::ordered_json&) override {}
  bool window_op(std::string_view, std::string_view) override { return true; }
  bool window_is_visible(std::string_view) override { return true; }
  void message_dialog(std::string_view, const std::string&, const std::string&, const std::string&,
                      const std::string&) override {}
  // Answers yes without asking, so code that waits for a confirmation goes on.
  bool ask_dialog(std::string_view, const std::string&, const std::string&, const std::string&,
                  const std::string&, const std::string&) override {
    return true;
  }
  std::vector<std::string> open_dialog(std::string_view, const std::string&, bool, bool) override {
    return {};
  }
  std::optional<std::string> popup_menu(std::string_view, const nlohmann::ordered_json&) override {
    return std::nullopt;
  }
  bool notify(const std::string&, const std::string&) override { return false; }
  void open_uri(const std::string& uri) override { opened.push_back(uri); }
  void exit(int) override {}
  void restart() override {}
  std::vector<std::string> opened;
};

// Owns a folder with a random number in its name, so test processes running side by side stay
// apart. It is created at once and removed with all its contents in the destructor.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("orvalin-test-" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    // The error code overload reports a failed removal without throwing, which matters because an
    // exception leaving a destructor ends the process.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class PluginHarness {
 public:
  // The initialisers rely on the order in which the members are declared: `env_` is built from
  // `config_`, `tmp_` and `desktop_`, so it must stay declared after them.
  PluginHarness()
      : config_(config::parse_app_config(config::embedded_app_config_json())),
        permissions_(config::PermissionSet::parse(config::embedded_capabilities_json())),
        env_{config_, dirs_for(tmp_.path()), desktop_, {}} {
    plugins::register_all(registry_, env_);
  }

  // Every folder lies under `root`, so tests stay out of the user's real files. `data` and
  // `local_data` are the same folder, and the logs go inside it.
  static config::AppDirs dirs_for(const std::filesystem::path& root) {
    config::AppDirs d;
    d.home = root;
    d.data = d.local_data = root / "data";
    d.config = root / "config";
    d.cache = root / "cache";
    d.log = root / "data/logs";
    return d;
  }

  // Calls as the window "main" would, with its granted scope; throws what the plugin throws.
  nlohmann::ordered_json call(const std::string& plugin, const std::string& command,
                              nlohmann::ordered_json args) {
    const auto* handler = registry_.find(plugin, command);
    // This is not a `PluginError`, so `rejection` lets it through: a misspelt command fails the
    // test instead of passing as a refusal.
    if (!handler) throw std::runtime_error("no handler for " + plugin + "|" + command);
    return (*handler)(
        shell::PluginCall{"main", std::move(args), permissions_.scope("main", plugin, command)});
  }

  // The rejection text of a call that must fail.
  std::string rejection(const std::string& plugin, const std::string& command, nlohmann::ordered_json args) {
    try {
      call(plugin, command, std::move(args));
    } catch (const shell::PluginError& e) {
      return e.what();
    }
    // Marks a call that returned normally. Tests compare against it when any refusal will do.
    return "<resolved>";
  }

  const std::filesystem::path& root() const { return tmp_.path(); }
  const config::AppDirs& dirs() const { return env_.dirs; }
  FakeDesktop& desktop() { return desktop_; }

 private:
  // Declared first and so destroyed last: the folder outlives the plugins and the registry that
  // work in it.
  TempDir tmp_;
  config::AppConfig config_;
  config::PermissionSet permissions_;
  FakeDesktop desktop_;
  plugins::PluginEnv env_;
  shell::PluginRegistry registry_;
};

}  // namespace orvalin::testing
