/*
 * Exposes the store files to the page as commands. Each handler first opens the store named by the
 * call's "path" argument and then runs one StoreFile operation on it. The handlers share a single
 * StoreRegistry, kept alive by the shared pointer inside the copied open function, so calls for
 * the same file meet in the same object.
 */
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plugins/plugins.hpp"
#include "plugins/store/store_file.hpp"

namespace orvalin::plugins {

namespace {

// Checks every entry before anything is stored: one malformed pair throws, and the whole batch is
// dropped. [["a", 1], ["b", null]] is accepted, [["a"]] and [[1, 2]] are not.
std::vector<std::pair<std::string, nlohmann::ordered_json>> parse_entries(const nlohmann::ordered_json& j) {
  if (!j.is_array()) throw shell::PluginError("store entries must be an array of [key, value]");
  std::vector<std::pair<std::string, nlohmann::ordered_json>> out;
  out.reserve(j.size());
  for (const auto& e : j) {
    if (!e.is_array() || e.size() != 2 || !e[0].is_string())
      throw shell::PluginError("store entries must be an array of [key, value]");
    out.emplace_back(e[0].get<std::string>(), e[1]);
  }
  return out;
}

}  // namespace

void register_store(shell::PluginRegistry& r, PluginEnv& env) {
  using shell::arg;
  using shell::PluginCall;
  r.add_plugin("store");
  auto stores = std::make_shared<StoreRegistry>(env.dirs.data);
  auto open = [stores](const PluginCall& c) {
    try {
      return stores->open(arg<std::string>(c, "path"));
    } catch (const std::invalid_argument& e) {
      // Turns a path that the registry refuses into the error type the command handlers report.
      throw shell::PluginError(e.what());
    }
  };
  r.add_command("store", "get", [open](const PluginCall& c) -> nlohmann::ordered_json {
    auto v = open(c)->get(arg<std::string>(c, "key"));
    // A missing key and a stored null both come back as null; "has" tells them apart.
    return v ? *v : nlohmann::ordered_json();
  });
  r.add_command("store", "set", [open](const PluginCall& c) -> nlohmann::ordered_json {
    // "entries" ([[key, value], ...]) sets several keys with one rewrite of the file: a first
    // start writes every default setting, and one fsync'ed rewrite per key costs it tens of ms.
    if (auto many = c.args.find("entries"); many != c.args.end()) {
      open(c)->set_many(parse_entries(*many));
      return nullptr;
    }
    // A call without "value" stores null under the key; it does not remove it.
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
