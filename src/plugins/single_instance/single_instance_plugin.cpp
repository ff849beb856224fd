// One running instance per user: the application registers its identifier on
// the session bus (the desktop shell does this through GtkApplication), and a
// later launch hands its arguments over. This plugin has no page commands.
#include "plugins/plugins.hpp"

namespace orvalin::plugins {

void register_single_instance(shell::PluginRegistry& r, PluginEnv&) { r.add_plugin("single-instance"); }

}  // namespace orvalin::plugins
