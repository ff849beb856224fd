// The shell's own services for the page: application identity, base folders,
// events, window operations, pop-up menus and the secret store.
#include <cstdlib>

#include <glib.h>

#include "plugins/plugins.hpp"
#include "plugins/secret/secret_store.hpp"

namespace orvalin::plugins {
namespace {

using shell::arg;
using shell::PluginCall;
using shell::PluginError;

// GLib returns null for a folder the user's session does not define; the fallback then applies.
// The string belongs to GLib and is copied into the path.
std::filesystem::path special_dir(GUserDirectory which, const std::filesystem::path& fallback) {
  const char* d = g_get_user_special_dir(which);
  return d ? std::filesystem::path(d) : fallback;
}

void register_app(shell::PluginRegistry& r, PluginEnv& env) {
  r.add_plugin("app");
  // Built once and copied into the handler, so later changes to env.config do not show up in the
  // answer.
  nlohmann::ordered_json info = {{"name", env.config.product_name},
                                 {"version", env.config.version},
                                 {"identifier", env.config.identifier}};
  r.add_command("app", "info", [info](const PluginCall&) -> nlohmann::ordered_json { return info; });
  // ORVALIN_STANDINS points every outside service at the stand-in servers of a test or a
  // local try-out; the page then ignores the addresses in its settings.
  r.add_command("app", "service_overrides", [](const PluginCall&) -> nlohmann::ordered_json {
    // Read on each call; an unset and an empty variable both answer null.
    const char* standins = std::getenv("ORVALIN_STANDINS");
    if (!standins || !*standins) return nullptr;
    return {{"standins", standins}};
  });
}

void register_path(shell::PluginRegistry& r, PluginEnv& env) {
  r.add_plugin("path");
  // The handler keeps its own copy of the folders and does not depend on env afterwards.
  auto dirs = env.dirs;
  r.add_command("path", "resolve_directory", [dirs](const PluginCall& c) -> nlohmann::ordered_json {
    auto which = arg<std::string>(c, "directory");
    if (which == "AppData") return dirs.data.string();
    if (which == "AppLocalData") return dirs.local_data.string();
    if (which == "AppConfig") return dirs.config.string();
    if (which == "AppCache") return dirs.cache.string();
    if (which == "AppLog") return dirs.log.string();
    if (which == "Home") return dirs.home.string();
    // Music and download folders come from the user's desktop settings, unlike the names above,
    // which are answered from the copied dirs.
    if (which == "Audio") return special_dir(G_USER_DIRECTORY_MUSIC, dirs.home / "Music").string();
    if (which == "Download") return special_dir(G_USER_DIRECTORY_DOWNLOAD, dirs.home / "Downloads").string();
    // An unknown name is an error rather than a default, so a typing mistake in the page cannot
    // lead to files landing in the wrong folder.
    throw PluginError("unknown directory: " + which);
  });
}

void register_event(shell::PluginRegistry& r, PluginEnv& env) {
  r.add_plugin("event");
  auto& d = env.desktop;
  // An event without a payload is valid and is sent with null.
  auto payload = [](const PluginCall& c) {
    auto it = c.args.find("payload");
    return it == c.args.end() ? nlohmann::ordered_json() : *it;
  };
  // The desktop is held by reference here and in the window and menu handlers, so it must outlive
  // the registered commands.
  r.add_command("event", "emit", [&d, payload](const PluginCall& c) -> nlohmann::ordered_json {
    d.emit_all(arg<std::string>(c, "event"), payload(c));
    return nullptr;
  });
  r.add_command("event", "emit_to", [&d, payload](const PluginCall& c) -> nlohmann::ordered_json {
    d.emit_to(arg<std::string>(c, "target"), arg<std::string>(c, "event"), payload(c));
    return nullptr;
  });
}

void register_window(shell::PluginRegistry& r, PluginEnv& env) {
  r.add_plugin("window");
  auto& d = env.desktop;
  // One handler serves all these operations and passes its own command name on to window_op.
  // Capturing the pointer by value is enough, because it points to a string literal that outlives
  // the loop.
  for (const char* op :
       {"show", "hide", "close", "set_focus", "minimize", "toggle_maximize", "start_dragging"}) {
    r.add_command("window", op, [&d, op](const PluginCall& c) -> nlohmann::ordered_json {
      // Without a label the operation applies to the window that made the call.
      auto label = shell::arg_or<std::string>(c, "label", c.window);
      if (!d.window_op(label, op)) throw PluginError("window not found: " + label);
      return nullptr;
    });
  }
  r.add_command("window", "is_visible", [&d](const PluginCall& c) -> nlohmann::ordered_json {
    return d.window_is_visible(shell::arg_or<std::string>(c, "label", c.window));
  });
}

void register_menu(shell::PluginRegistry& r, PluginEnv& env) {
  // The choice is the return value of popup_menu, so the handler cannot finish before the choice
  // is known; hence Waiting, as for the other plugins whose answer may depend on the user.
  r.add_plugin("menu", shell::PluginRuns::Waiting);
  auto& d = env.desktop;
  r.add_command("menu", "popup", [&d](const PluginCall& c) -> nlohmann::ordered_json {
    auto items = arg<nlohmann::ordered_json>(c, "items");
    if (!items.is_array()) throw PluginError("invalid args `items`: expected an array");
    auto chosen = d.popup_menu(c.window, items);
    // No choice answers null, which the page must expect as a normal result.
    return chosen ? nlohmann::ordered_json(*chosen) : nlohmann::ordered_json();
  });
}

void register_secret(shell::PluginRegistry& r, PluginEnv& env) {
  r.add_plugin("secret", shell::PluginRuns::Waiting);
  // ORVALIN_SECRET_BACKEND=file skips the Secret Service (a session without one).
  const char* backend = std::getenv("ORVALIN_SECRET_BACKEND");
  // Decided once, at registration: changing the variable later has no effect on a running
  // application.
  bool file_only = backend && std::string(backend) == "file";
  // The three handlers share this one store, and the last of them to go releases it. A null first
  // backend leaves the file backend alone.
  auto store =
      std::make_shared<SecretStore>(file_only ? nullptr : make_libsecret_backend(env.config.identifier),
                                    make_file_backend(env.dirs.data / "secrets.json"));
  // Gives a std::runtime_error from the store the "secret store: " prefix and turns it into a
  // PluginError; exceptions of unrelated types pass through unchanged. Each new secret command
  // needs this wrapper too.
  auto wrap = [](auto fn) {
    return [fn](const PluginCall& c) -> nlohmann::ordered_json {
      try {
        return fn(c);
      } catch (const std::runtime_error& e) {
        throw PluginError(std::string("secret store: ") + e.what());
      }
    };
  };
  r.add_command("secret", "get", wrap([store](const PluginCall& c) -> nlohmann::ordered_json {
                  auto v = store->get(arg<std::string>(c, "key"));
                  // When the store returns nothing for a key, the page gets null and not an error.
                  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json();
                }));
  r.add_command("secret", "set", wrap([store](const PluginCall& c) -> nlohmann::ordered_json {
                  store->set(arg<std::string>(c, "key"), arg<std::string>(c, "value"));
                  return nullptr;
                }));
  r.add_command("secret", "delete", wrap([store](const PluginCall& c) -> nlohmann::ordered_json {
                  store->erase(arg<std::string>(c, "key"));
                  return nullptr;
                }));
}

}  // namespace

// Each helper adds its plugin before the commands that belong to it. The helpers do not depend on
// one another, so their order here is free.
void register_core(shell::PluginRegistry& r, PluginEnv& env) {
  register_app(r, env);
  register_path(r, env);
  register_event(r, env);
  register_window(r, env);
  register_menu(r, env);
  register_secret(r, env);
}

}  // namespace orvalin::plugins
