/*
 * Carries page reports to the bus service and bus requests back to the page. A report is parsed
 * where the plugin call runs, moved to the main context and handled by on_report(), which stores
 * it, updates the service if there is one and then runs the hook. start() may come after the first
 * reports.
 */
#include "mpris/media_controls.hpp"

#include <utility>

namespace orvalin::mpris {

// Title "A" and artist "B" give "A - B"; without an artist the result is "A". An empty title gives
// the idle title even when an artist is set.
std::string window_title(const PlayerState& s, const std::string& idle_title) {
  if (!s.track || s.track->title.empty()) return idle_title;
  if (s.track->artist.empty()) return s.track->title;
  return s.track->title + " - " + s.track->artist;
}

MediaControls::MediaControls(shell::PluginRegistry& plugins, shell::AppHandle& app, Options options)
    : app_(app), options_(std::move(options)) {
  plugins.add_plugin("mpris");
  plugins.add_command("mpris", "update", [this](const shell::PluginCall& call) -> nlohmann::ordered_json {
    // Pool thread: the bus and the window belong to the window thread.
    auto* task = new std::pair<MediaControls*, PlayerState>(this, parse_state(call.args));
    // The task owns a copy of the state, since the call's arguments may be gone by the time it
    // runs; the last callback deletes it.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
          auto* t = static_cast<std::pair<MediaControls*, PlayerState>*>(data);
          t->first->on_report(t->second);
          return G_SOURCE_REMOVE;
        },
        task, +[](gpointer data) { delete static_cast<std::pair<MediaControls*, PlayerState>*>(data); });
    return nullptr;
  });
}

MediaControls::~MediaControls() = default;

void MediaControls::start(GDBusConnection* bus) {
  Hooks hooks;
  hooks.to_page = [this](const nlohmann::ordered_json& req) { app_.emit_to("main", kRequestEvent, req); };
  hooks.raise = options_.raise;
  hooks.quit = options_.quit;
  service_ = MprisService::start(bus, options_.desktop_entry, std::move(hooks));
  // Replays the latest report, or the default state if none came, so the bus does not wait for the
  // next one.
  if (service_) service_->update(last_);
}

void MediaControls::on_report(const PlayerState& s) {
  last_ = s;
  if (service_) service_->update(s);
  if (options_.on_report) options_.on_report(s);
}

}  // namespace orvalin::mpris
