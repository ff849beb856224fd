// Page records go to the same loggers and file as the host's, under the target
// "webview", with the caller's location before the message.
#include "logging/log.hpp"
#include "plugins/plugins.hpp"

namespace orvalin::plugins {

void register_log(shell::PluginRegistry& r, PluginEnv&) {
  r.add_plugin("log");
  r.add_command("log", "log", [](const shell::PluginCall& c) -> nlohmann::json {
    auto level = spdlog::level::from_str(shell::arg_or<std::string>(c, "level", "info"));
    if (level == spdlog::level::off) level = spdlog::level::info;  // unknown names
    auto message = shell::arg<std::string>(c, "message");
    auto location = shell::arg_or<std::string>(c, "location", "");
    auto logger = log::get("webview");
    if (location.empty()) {
      logger->log(level, "{}", message);
    } else {
      logger->log(level, "{}: {}", location, message);
    }
    return nullptr;
  });
}

}  // namespace orvalin::plugins
