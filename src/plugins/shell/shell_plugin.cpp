// Links with target "_blank" to web or mail addresses would otherwise open
// inside the web view; the shell's script hands them to its open operation
// instead (which the page is not granted, so such clicks end there).
#include "plugins/plugins.hpp"

namespace orvalin::plugins {

void register_shell(shell::PluginRegistry& r, PluginEnv& env) {
  r.add_plugin("shell");
  r.add_init_script(R"js((() => {
  document.addEventListener('click', (e) => {
    const a = e.target && e.target.closest ? e.target.closest('a') : null;
    if (!a || a.target !== '_blank') return;
    const href = a.href || '';
    if (!/^(https?:\/\/|mailto:|tel:)/.test(href)) return;
    e.preventDefault();
    window.__ORVALIN__.invoke('plugin:shell|open', { path: href }).catch((err) => console.warn(err));
  }, true);
})();)js");
  auto& d = env.desktop;
  r.add_command("shell", "open", [&d](const shell::PluginCall& c) -> nlohmann::ordered_json {
    try {
      d.open_uri(shell::arg<std::string>(c, "path"));
    } catch (const std::runtime_error& e) {
      throw shell::PluginError(e.what());
    }
    return nullptr;
  });
}

}  // namespace orvalin::plugins
