#include "logging/log.hpp"
#include "plugins/plugins.hpp"

namespace orvalin::plugins {

void register_notification(shell::PluginRegistry& r, PluginEnv& env) {
  r.add_plugin("notification");
  auto& desktop = env.desktop;
  r.add_command("notification", "notify", [&desktop](const shell::PluginCall& c) -> nlohmann::ordered_json {
    // Without a notification service there is nowhere to show it; that is not the page's error.
    if (!desktop.notify(shell::arg<std::string>(c, "title"), shell::arg_or<std::string>(c, "body", "")))
      log::lib()->info("通知未能显示");
    return nullptr;
  });
  r.add_command("notification", "is_permission_granted",
                [](const shell::PluginCall&) -> nlohmann::ordered_json { return true; });
  r.add_command("notification", "request_permission",
                [](const shell::PluginCall&) -> nlohmann::ordered_json { return "granted"; });
}

}  // namespace orvalin::plugins
