#include <memory>

#include "plugins/plugins.hpp"
#include "plugins/store/store_file.hpp"

namespace orvalin::plugins {

void register_store(shell::PluginRegistry& r, PluginEnv& env) {
  using shell::arg;
  using shell::PluginCall;
  r.add_plugin("store");
  auto stores = std::make_shared<StoreRegistry>(env.dirs.data);
  auto open = [stores](const PluginCall& c) {
    try {
      return stores->open(arg<std::string>(c, "path"));
    } catch (const std::invalid_argument& e) {
      throw shell::PluginError(e.what());
    }
  };
  r.add_command("store", "get", [open](const PluginCall& c) -> nlohmann::ordered_json {
    auto v = open(c)->get(arg<std::string>(c, "key"));
    return v ? *v : nlohmann::ordered_json();
  });
  r.add_command("store", "set", [open](const PluginCall& c) -> nlohmann::ordered_json {
    auto it = c.args.find("value");
    open(c)->set(arg<std::string>(c, "key"), it == c.args.end() ? nlohmann::ordered_json() : *it);
    return nullptr;
  });
  r.add_command("store", "has", [open](const PluginCall& c) -> nlohmann::ordered_json {
    return open(c)->has(arg<std::string>(c, "key"));
  });
  r.add_command("store", "delete", [open](const PluginCall& c) -> nlohmann::ordered_json {
    return open(c)->erase(arg<std::string>(c, "key"));
  });
  r.add_command("store", "keys",
                [open](const PluginCall& c) -> nlohmann::ordered_json { return open(c)->keys(); });
  r.add_command("store", "entries",
                [open](const PluginCall& c) -> nlohmann::ordered_json { return open(c)->entries(); });
  r.add_command("store", "clear", [open](const PluginCall& c) -> nlohmann::ordered_json {
    open(c)->clear();
    return nullptr;
  });
  r.add_command("store", "reload", [open](const PluginCall& c) -> nlohmann::ordered_json {
    open(c)->reload();
    return nullptr;
  });
}

}  // namespace orvalin::plugins
