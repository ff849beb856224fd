#pragma once
// Routes one call of the page: plugin commands pass the calling window's
// permission check and run on the task pool; every other name goes to the
// program's own commands, which are not checked; a name no one takes is
// rejected as not found.
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/permissions.hpp"
#include "shell/plugin_registry.hpp"

namespace orvalin::core {
class TaskPool;
}

namespace orvalin::shell {

using core::TaskPool;

// Exactly one of the two is called, once.
struct Reply {
  std::function<void(nlohmann::ordered_json)> resolve;
  std::function<void(nlohmann::ordered_json)> reject;
};

// True when the name is a program command (it then answers through the reply).
using ProgramCommands = std::function<bool(std::string_view name, nlohmann::ordered_json args, Reply reply)>;

class IpcRouter {
 public:
  IpcRouter(const config::PermissionSet& permissions, const PluginRegistry& plugins, TaskPool& tasks,
            ProgramCommands program);

  void route(const std::string& window, const std::string& name, nlohmann::ordered_json args, Reply reply);

 private:
  const config::PermissionSet& permissions_;
  const PluginRegistry& plugins_;
  TaskPool& tasks_;
  ProgramCommands program_;
};

// "Command <name> not found"
std::string command_not_found_text(std::string_view name);

}  // namespace orvalin::shell
