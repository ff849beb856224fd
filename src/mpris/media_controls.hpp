#pragma once
// Connects the player on the bus to the page in "main": the page reports its
// state with `plugin:mpris|update`, control requests reach it as the event
// "mpris://request". The protocol is in docs/host-protocol.md.
#include <functional>
#include <memory>
#include <string>

#include <gio/gio.h>

#include "mpris/mpris_service.hpp"
#include "shell/app_handle.hpp"
#include "shell/plugin_registry.hpp"

namespace orvalin::mpris {

inline constexpr const char* kRequestEvent = "mpris://request";

// "title - artist" while a song is loaded, else the window's own title.
std::string window_title(const PlayerState& s, const std::string& idle_title);

class MediaControls {
 public:
  struct Options {
    std::string desktop_entry;
    std::function<void()> raise;
    std::function<void()> quit;
    // Each report from the page, on the window thread (for the window title).
    std::function<void(const PlayerState&)> on_report;
  };

  // Registers the "mpris" plugin; reports that arrive before start() are kept.
  MediaControls(shell::PluginRegistry& plugins, shell::AppHandle& app, Options options);
  ~MediaControls();

  // Window thread. `bus` may be null: then only the reports' hook runs.
  void start(GDBusConnection* bus);

 private:
  void on_report(const PlayerState& s);

  shell::AppHandle& app_;
  Options options_;
  std::unique_ptr<MprisService> service_;
  PlayerState last_;
};

}  // namespace orvalin::mpris
