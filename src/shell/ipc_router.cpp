#include "shell/ipc_router.hpp"

#include "core/task_pool.hpp"
#include "logging/log.hpp"

namespace orvalin::shell {

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

IpcRouter::IpcRouter(const config::PermissionSet& permissions, const PluginRegistry& plugins, TaskPool& tasks,
                     ProgramCommands program)
    : permissions_(permissions), plugins_(plugins), tasks_(tasks), program_(std::move(program)) {}

void IpcRouter::route(const std::string& window, const std::string& name, nlohmann::ordered_json args,
                      Reply reply) {
  if (args.is_null()) args = nlohmann::ordered_json::object();
  if (auto pc = config::parse_plugin_command(name)) {
    if (!permissions_.allows(window, pc->plugin, pc->command)) {
      reply.reject(config::acl_denied_text(name));
      return;
    }
    const PluginHandler* handler = plugins_.find(pc->plugin, pc->command);
    if (!handler) {
      reply.reject(command_not_found_text(name));
      return;
    }
    if (!args.is_object()) {
      reply.reject("invalid args for command " + name + ": expected an object");
      return;
    }
    PluginCall call{window, std::move(args), permissions_.scope(window, pc->plugin, pc->command)};
    auto run = [handler, call = std::move(call), reply = std::move(reply)] {
      try {
        reply.resolve((*handler)(call));
      } catch (const std::exception& e) {
        reply.reject(e.what());
      }
    };
    // A command that may wait for minutes (a long poll) gets a thread of its
    // own; a plugin that waits on the network or the user runs on the threads
    // kept for such waits; the rest shares the pool with the player commands.
    if (plugins_.blocks(pc->plugin, pc->command))
      tasks_.spawn_blocking(std::move(run));
    else if (plugins_.waits(pc->plugin))
      tasks_.spawn_waiting(std::move(run));
    else
      tasks_.spawn(std::move(run));
    return;
  }
  if (!program_ || !program_(name, std::move(args), reply)) reply.reject(command_not_found_text(name));
}

}  // namespace orvalin::shell
