#pragma once
// The host services offered to the page as plugins. A plugin registers its
// commands (called as "plugin:<plugin>|<command>") and may add scripts that run
// in every page before the page's own.
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvalin::shell {

// One call of a plugin command, after the permission check.
struct PluginCall {
  std::string window;              // label of the calling window
  nlohmann::ordered_json args;     // always an object
  std::vector<std::string> scope;  // the allowed scope entries granted to the caller
};

// Thrown by a handler to reject the page's call with this text.
class PluginError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs on a pool thread; its return value resolves the call.
using PluginHandler = std::function<nlohmann::ordered_json(const PluginCall&)>;

// Where a plugin's commands run: on the main pool, or, for commands that wait
// on the network or the user, on the pool kept for such waits.
enum class PluginRuns { OnPool, Waiting };

class PluginRegistry {
 public:
  // Plugins are kept in registration order (their scripts run in that order too).
  void add_plugin(std::string name, PluginRuns runs = PluginRuns::OnPool);
  bool waits(std::string_view plugin) const;
  void add_command(std::string_view plugin, std::string_view command, PluginHandler handler);
  // For a command that may wait on the network for long (a long poll of the library
  // sync): each call runs on a thread of its own instead of holding a pool thread.
  void add_blocking_command(std::string_view plugin, std::string_view command, PluginHandler handler);
  void add_init_script(std::string script);

  const PluginHandler* find(std::string_view plugin, std::string_view command) const;
  bool blocks(std::string_view plugin, std::string_view command) const;
  const std::vector<std::string>& plugins() const { return order_; }
  const std::vector<std::string>& init_scripts() const { return scripts_; }

 private:
  std::vector<std::string> order_;
  std::vector<std::string> waiting_;
  std::map<std::pair<std::string, std::string>, PluginHandler, std::less<>> commands_;
  std::vector<std::string> scripts_;
  std::set<std::pair<std::string, std::string>, std::less<>> blocking_;
};

// Reads a required argument; throws PluginError naming it when absent or mistyped.
template <typename T>
T arg(const PluginCall& call, const char* name) {
  auto it = call.args.find(name);
  if (it == call.args.end() || it->is_null())
    throw PluginError(std::string("invalid args: missing `") + name + "`");
  try {
    return it->get<T>();
  } catch (const nlohmann::ordered_json::exception& e) {
    throw PluginError(std::string("invalid args `") + name + "`: " + e.what());
  }
}

template <typename T>
T arg_or(const PluginCall& call, const char* name, T fallback) {
  auto it = call.args.find(name);
  if (it == call.args.end() || it->is_null()) return fallback;
  try {
    return it->get<T>();
  } catch (const nlohmann::ordered_json::exception& e) {
    throw PluginError(std::string("invalid args `") + name + "`: " + e.what());
  }
}

}  // namespace orvalin::shell
