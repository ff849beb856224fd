/*
 * Shows message, question and file dialogs for the calling window, handing the page's arguments to
 * the desktop and its answer back. Only the message text is required; the other arguments have
 * defaults. The desktop is held by reference and must outlive the commands.
 */
#include "plugins/plugins.hpp"

namespace orvalin::plugins {

void register_dialog(shell::PluginRegistry& r, PluginEnv& env) {
  using shell::arg_or;
  r.add_plugin("dialog", shell::PluginRuns::Waiting);
  auto& d = env.desktop;
  r.add_command("dialog", "message", [&d](const shell::PluginCall& c) -> nlohmann::ordered_json {
    d.message_dialog(c.window, arg_or<std::string>(c, "title", ""), shell::arg<std::string>(c, "message"),
                     arg_or<std::string>(c, "kind", "info"), arg_or<std::string>(c, "okLabel", "确定"));
    return nullptr;
  });
  r.add_command("dialog", "ask", [&d](const shell::PluginCall& c) -> nlohmann::ordered_json {
    return d.ask_dialog(c.window, arg_or<std::string>(c, "title", ""), shell::arg<std::string>(c, "message"),
                        arg_or<std::string>(c, "kind", "info"), arg_or<std::string>(c, "okLabel", "确定"),
                        arg_or<std::string>(c, "cancelLabel", "取消"));
  });
  r.add_command("dialog", "open", [&d](const shell::PluginCall& c) -> nlohmann::ordered_json {
    bool multiple = arg_or(c, "multiple", false);
    auto paths =
        d.open_dialog(c.window, arg_or<std::string>(c, "title", ""), arg_or(c, "directory", false), multiple);
    // The answer has three shapes: null when nothing was chosen, an array if "multiple" was set,
    // even for one path, and otherwise a plain string.
    if (paths.empty()) return nullptr;
    if (multiple) return paths;
    return paths.front();
  });
}

}  // namespace orvalin::plugins
