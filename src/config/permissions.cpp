/*
 * Decides which plugin commands a window may call and collects the scope entries that go with
 * them. PermissionSet::parse turns JSON into capabilities, and merge appends those of another set.
 * allows and scope walk the same two levels: names_window picks the capabilities that apply to the
 * window, then grants_command picks the grants within them. Grants only add up, so the order of
 * capabilities never takes a permission away.
 */
#include "config/permissions.hpp"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "config/scope.hpp"

namespace orvalin::config {
namespace {

// Identifier and scope may be missing and then stay empty. Without windows, permissions, plugin or
// allow, at() throws and parse rejects the whole document, not just this capability.
Capability parse_capability(const nlohmann::ordered_json& c) {
  Capability cap;
  cap.identifier = c.value("identifier", "");
  cap.windows = c.at("windows").get<std::vector<std::string>>();
  for (const auto& p : c.at("permissions")) {
    PermissionGrant g;
    g.plugin = p.at("plugin").get<std::string>();
    g.commands = p.at("allow").get<std::vector<std::string>>();
    g.scope = p.value("scope", std::vector<std::string>{});
    cap.grants.push_back(std::move(g));
  }
  return cap;
}

// A capability with an empty window list applies to no window.
bool names_window(const Capability& cap, std::string_view window) {
  for (const auto& pattern : cap.windows)
    if (glob_match(pattern, window, GlobMode::kAnyChar)) return true;
  return false;
}

// Plugin and command are compared exactly; unlike window labels, they take no wildcards.
bool grants_command(const PermissionGrant& g, std::string_view plugin, std::string_view command) {
  if (g.plugin != plugin) return false;
  for (const auto& c : g.commands)
    if (c == command) return true;
  return false;
}

}  // namespace

std::optional<PluginCommand> parse_plugin_command(std::string_view name) {
  constexpr std::string_view kPrefix = "plugin:";
  if (name.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  auto rest = name.substr(kPrefix.size());
  auto bar = rest.find('|');
  // Both halves must be non-empty. "plugin:fs|read" leaves "fs|read" with the bar at 2, giving
  // "fs" and "read"; a second bar would stay in the command.
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size()) return std::nullopt;
  return PluginCommand{std::string(rest.substr(0, bar)), std::string(rest.substr(bar + 1))};
}

std::string acl_denied_text(std::string_view name) {
  return "Command " + std::string(name) + " not allowed by ACL";
}

PermissionSet PermissionSet::parse(std::string_view text) {
  try {
    auto doc = nlohmann::ordered_json::parse(text);
    PermissionSet set;
    if (doc.is_array()) {
      for (const auto& c : doc) set.capabilities_.push_back(parse_capability(c));
    } else {
      set.capabilities_.push_back(parse_capability(doc));
    }
    return set;
  } catch (const nlohmann::ordered_json::exception& e) {
    throw std::runtime_error(std::string("invalid permission set: ") + e.what());
  }
}

void PermissionSet::merge(const PermissionSet& other) {
  capabilities_.insert(capabilities_.end(), other.capabilities_.begin(), other.capabilities_.end());
}

bool PermissionSet::allows(std::string_view window, std::string_view plugin, std::string_view command) const {
  for (const auto& cap : capabilities_) {
    if (!names_window(cap, window)) continue;
    for (const auto& g : cap.grants)
      if (grants_command(g, plugin, command)) return true;
  }
  return false;
}

// Entries are joined in capability order and duplicates are kept. The result is empty both when
// nothing grants the command and when its grants carry no scope, so allows() is needed to tell
// these apart.
std::vector<std::string> PermissionSet::scope(std::string_view window, std::string_view plugin,
                                              std::string_view command) const {
  std::vector<std::string> out;
  for (const auto& cap : capabilities_) {
    if (!names_window(cap, window)) continue;
    for (const auto& g : cap.grants)
      if (grants_command(g, plugin, command)) out.insert(out.end(), g.scope.begin(), g.scope.end());
  }
  return out;
}

}  // namespace orvalin::config
