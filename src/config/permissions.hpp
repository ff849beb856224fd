#pragma once
// The page's permission set: which plugin commands a window may call and, for
// scoped commands, which paths or URLs. A grant names windows by glob pattern.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvalin::config {

struct PermissionGrant {
  std::string plugin;
  std::vector<std::string> commands;
  std::vector<std::string> scope;  // empty: the command takes no scope
};

struct Capability {
  std::string identifier;
  std::vector<std::string> windows;  // glob patterns on window labels
  std::vector<PermissionGrant> grants;
};

struct PluginCommand {
  std::string plugin;
  std::string command;
};

// "plugin:<plugin>|<command>" split in two; nullopt for any other name.
std::optional<PluginCommand> parse_plugin_command(std::string_view name);

// "Command <name> not allowed by ACL"
std::string acl_denied_text(std::string_view name);

class PermissionSet {
 public:
  // Accepts one capability object or an array of them; throws std::runtime_error.
  static PermissionSet parse(std::string_view json);

  // Adds the other set's capabilities to this one.
  void merge(const PermissionSet& other);

  bool allows(std::string_view window, std::string_view plugin, std::string_view command) const;

  // The allowed scope entries of every grant of this command to this window.
  std::vector<std::string> scope(std::string_view window, std::string_view plugin,
                                 std::string_view command) const;

 private:
  std::vector<Capability> capabilities_;
};

}  // namespace orvalin::config
