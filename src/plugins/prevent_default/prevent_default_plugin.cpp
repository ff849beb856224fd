// Switches off the web view's browser behaviours: the built-in context menu
// and the shortcuts for find, reload, print, open, view source, downloads,
// developer tools and Tab focus movement. The shell also turns off developer
// extras in the web view's settings.
#include "plugins/plugins.hpp"

namespace orvalin::plugins {

void register_prevent_default(shell::PluginRegistry& r, PluginEnv&) {
  r.add_plugin("prevent-default");
  r.add_init_script(R"js((() => {
  const blocked = (e) => {
    const k = (e.key || '').toLowerCase();
    const mod = e.ctrlKey || e.metaKey;
    if (k === 'f5' || k === 'f3' || k === 'f7' || k === 'f12' || k === 'tab') return true;
    if (mod && e.shiftKey && (k === 'i' || k === 'j' || k === 'c' || k === 'r')) return true;
    if (mod && ['f', 'g', 'r', 'p', 'o', 'u', 'j', 's'].includes(k)) return true;
    return false;
  };
  window.addEventListener('keydown', (e) => { if (blocked(e)) e.preventDefault(); }, true);
  window.addEventListener('contextmenu', (e) => e.preventDefault(), true);
})();)js");
}

}  // namespace orvalin::plugins
