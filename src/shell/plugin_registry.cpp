/*
 * Registration fills plain containers that the router then queries for a command's handler and the
 * kind of thread it runs on. Nothing here locks, so registering belongs before calls are routed.
 */
#include "shell/plugin_registry.hpp"

#include <algorithm>

namespace orvalin::shell {

void PluginRegistry::add_plugin(std::string name, PluginRuns runs) {
  if (runs == PluginRuns::Waiting) waiting_.push_back(name);
  order_.push_back(std::move(name));
}

bool PluginRegistry::waits(std::string_view plugin) const {
  return std::find(waiting_.begin(), waiting_.end(), plugin) != waiting_.end();
}

void PluginRegistry::add_command(std::string_view plugin, std::string_view command, PluginHandler handler) {
  // Registering the same pair again replaces its handler.
  commands_[{std::string(plugin), std::string(command)}] = std::move(handler);
}

void PluginRegistry::add_blocking_command(std::string_view plugin, std::string_view command,
                                          PluginHandler handler) {
  add_command(plugin, command, std::move(handler));
  // The handler lives in commands_ like the others; this set only marks the pair.
  blocking_.emplace(std::string(plugin), std::string(command));
}

bool PluginRegistry::blocks(std::string_view plugin, std::string_view command) const {
  return blocking_.count(std::pair<std::string, std::string>(plugin, command)) > 0;
}

void PluginRegistry::add_init_script(std::string script) { scripts_.push_back(std::move(script)); }

const PluginHandler* PluginRegistry::find(std::string_view plugin, std::string_view command) const {
  auto it = commands_.find(std::pair<std::string, std::string>(plugin, command));
  // Points into the map node, which later insertions leave in place, so a queued task can keep it
  // while the registry lives.
  return it == commands_.end() ? nullptr : &it->second;
}

}  // namespace orvalin::shell
