/*
 * Tells the page the current deep links by asking the callback from env on each call; no callback
 * or no links answers null, not an empty array.
 */
#include "plugins/plugins.hpp"

namespace orvalin::plugins {

void register_deep_link(shell::PluginRegistry& r, PluginEnv& env) {
  r.add_plugin("deep-link");
  auto current = env.current_deep_links;
  r.add_command("deep-link", "get_current", [current](const shell::PluginCall&) -> nlohmann::ordered_json {
    auto urls = current ? current() : std::vector<std::string>{};
    if (urls.empty()) return nullptr;
    return urls;
  });
}

}  // namespace orvalin::plugins
