/*
 * Runs the registration functions one after another on the same registry and environment. Init
 * scripts are added in this order too, the shell's click handler before the key blocker.
 */
#include "plugins/plugins.hpp"

namespace orvalin::plugins {

void register_all(shell::PluginRegistry& r, PluginEnv& env) {
  register_shell(r, env);
  register_process(r, env);
  register_notification(r, env);
  register_updater(r, env);
  register_dialog(r, env);
  register_prevent_default(r, env);
  register_os(r, env);
  register_fs(r, env);
  register_store(r, env);
  register_cors_fetch(r, env);
  register_http(r, env);
  register_single_instance(r, env);
  register_log(r, env);
  register_deep_link(r, env);
  register_opener(r, env);
  register_core(r, env);
}

}  // namespace orvalin::plugins
