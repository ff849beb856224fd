/*
 * Registers the updater's two commands, check and download_and_install, over one Updater that both
 * share. The first describes the offered version or answers null; the second installs it over the
 * running executable. Failures of either reach the caller as shell::PluginError with the original
 * text.
 */
#include <cstdlib>
#include <memory>
#include <mutex>

#include <unistd.h>

#include "logging/log.hpp"
#include "plugins/plugins.hpp"
#include "plugins/updater/updater.hpp"

namespace orvalin::plugins {
namespace {

// Empty when the link cannot be read.
std::filesystem::path running_executable() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

}  // namespace

void register_updater(shell::PluginRegistry& r, PluginEnv& env) {
  r.add_plugin("updater", shell::PluginRuns::Waiting);
  // The feed address is a setting: ORVALIN_UPDATER_ENDPOINT replaces the configured one.
  std::string endpoint = env.config.updater.endpoints.empty() ? "" : env.config.updater.endpoints.front();
  // An empty variable counts as unset. The public key still comes from the configuration.
  if (const char* e = std::getenv("ORVALIN_UPDATER_ENDPOINT"); e && *e) endpoint = e;
  struct State {
    explicit State(Updater u) : updater(std::move(u)) {}
    std::mutex mutex;
    Updater updater;
  };
  // Both command closures hold this pointer, so the state lives as long as either of them.
  auto state = std::make_shared<State>(
      Updater(endpoint, env.config.updater.pubkey, env.config.version, running_executable()));
  r.add_command("updater", "check", [state](const shell::PluginCall&) -> nlohmann::ordered_json {
    // Held through the whole network exchange: a check and an installation never overlap, which
    // keeps the pending offer consistent.
    std::lock_guard lock(state->mutex);
    try {
      auto info = state->updater.check();
      if (!info) return nullptr;
      return {{"version", info->version}, {"date", info->date}, {"body", info->body}};
    } catch (const std::exception& e) {
      throw shell::PluginError(e.what());
    }
  });
  r.add_command("updater", "download_and_install",
                [state](const shell::PluginCall&) -> nlohmann::ordered_json {
                  std::lock_guard lock(state->mutex);
                  try {
                    state->updater.download_and_install();
                    log::lib()->info("更新已安装");
                    return nullptr;
                  } catch (const std::exception& e) {
                    log::lib()->warn("更新失败: {}", e.what());
                    throw shell::PluginError(e.what());
                  }
                });
}

}  // namespace orvalin::plugins
