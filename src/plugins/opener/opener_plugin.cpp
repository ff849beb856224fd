/*
 * Lets the page open a URL through the desktop, but only when the URL lies in the scope that came
 * with the call; a refusal and a desktop failure both reach the caller as PluginError.
 */
#include "config/scope.hpp"
#include "plugins/plugins.hpp"

namespace orvalin::plugins {

void register_opener(shell::PluginRegistry& r, PluginEnv& env) {
  r.add_plugin("opener", shell::PluginRuns::Waiting);
  auto& d = env.desktop;
  r.add_command("opener", "open_url", [&d](const shell::PluginCall& c) -> nlohmann::ordered_json {
    auto url = shell::arg<std::string>(c, "url");
    if (!config::url_in_scope(c.scope, url)) throw shell::PluginError("Not allowed to open url " + url);
    try {
      d.open_uri(url);
    } catch (const std::runtime_error& e) {
      throw shell::PluginError(e.what());
    }
    return nullptr;
  });
}

}  // namespace orvalin::plugins
