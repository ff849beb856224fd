/*
 * Lets the page end or restart the program through the desktop object, which the handlers hold by
 * reference and which must therefore outlive them; the exit code defaults to 0.
 */
#include "plugins/plugins.hpp"

namespace orvalin::plugins {

void register_process(shell::PluginRegistry& r, PluginEnv& env) {
  r.add_plugin("process");
  auto& desktop = env.desktop;
  r.add_command("process", "exit", [&desktop](const shell::PluginCall& c) -> nlohmann::ordered_json {
    desktop.exit(shell::arg_or(c, "code", 0));
    return nullptr;
  });
  r.add_command("process", "restart", [&desktop](const shell::PluginCall&) -> nlohmann::ordered_json {
    desktop.restart();
    return nullptr;
  });
}

}  // namespace orvalin::plugins
