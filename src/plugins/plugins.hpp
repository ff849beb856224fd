#pragma once
// Registration of the host services, in the order the program relies on.
#include "plugins/plugin_env.hpp"

namespace orvalin::plugins {

void register_shell(shell::PluginRegistry&, PluginEnv&);
void register_process(shell::PluginRegistry&, PluginEnv&);
void register_notification(shell::PluginRegistry&, PluginEnv&);
void register_updater(shell::PluginRegistry&, PluginEnv&);
void register_dialog(shell::PluginRegistry&, PluginEnv&);
void register_prevent_default(shell::PluginRegistry&, PluginEnv&);
void register_os(shell::PluginRegistry&, PluginEnv&);
void register_fs(shell::PluginRegistry&, PluginEnv&);
void register_store(shell::PluginRegistry&, PluginEnv&);
void register_cors_fetch(shell::PluginRegistry&, PluginEnv&);
void register_http(shell::PluginRegistry&, PluginEnv&);
void register_single_instance(shell::PluginRegistry&, PluginEnv&);
void register_log(shell::PluginRegistry&, PluginEnv&);
void register_deep_link(shell::PluginRegistry&, PluginEnv&);
void register_opener(shell::PluginRegistry&, PluginEnv&);
// The shell's own services (application, paths, events, windows, menus, secrets).
void register_core(shell::PluginRegistry&, PluginEnv&);

// All of the above: the fifteen in their fixed order, then the core services.
void register_all(shell::PluginRegistry&, PluginEnv&);

}  // namespace orvalin::plugins
