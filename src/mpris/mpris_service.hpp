#pragma once
// The player on the session bus as org.mpris.MediaPlayer2.orvalin: media keys,
// the desktop's sound menu, lock screen and widgets reach it there. The page
// stays the owner of the queue, the play mode and the volume: every control
// request goes to the page as a request record, and the page's reports are what
// the bus sees. Lives on the window thread; bus calls are answered there.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <gio/gio.h>
#include <nlohmann/json.hpp>

#include "mpris/player_state.hpp"

namespace orvalin::mpris {

struct Hooks {
  // {"action": "play" | "pause" | "play_pause" | "stop" | "next" | "previous"}, or
  // {"action": "seek", "positionMs"}, {"action": "volume", "volume"}, {"action": "play_mode", "playMode"}.
  std::function<void(const nlohmann::ordered_json& request)> to_page;
  std::function<void()> raise;
  std::function<void()> quit;
};

class MprisService {
 public:
  // Exports the player on `bus` and asks for the bus name, or the name with an
  // instance suffix when another player holds it. nullptr, and one log line,
  // without a bus.
  static std::unique_ptr<MprisService> start(GDBusConnection* bus, std::string desktop_entry, Hooks hooks);
  ~MprisService();
  MprisService(const MprisService&) = delete;
  MprisService& operator=(const MprisService&) = delete;

  // A report from the page: signals what changed.
  void update(const PlayerState& state);
  const PlayerState& state() const { return state_; }

 private:
  MprisService(GDBusConnection* bus, std::string desktop_entry, Hooks hooks);
  void own_name(const std::string& name);

  static void on_method(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* iface,
                        const gchar* method, GVariant* params, GDBusMethodInvocation* inv, gpointer self);
  static GVariant* on_get(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* iface,
                          const gchar* prop, GError** error, gpointer self);
  static gboolean on_set(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* iface,
                         const gchar* prop, GVariant* value, GError** error, gpointer self);

  void root_method(const std::string& method, GDBusMethodInvocation* inv);
  void player_method(const std::string& method, GVariant* params, GDBusMethodInvocation* inv);
  GVariant* property(const std::string& iface, const std::string& prop);
  bool set_property(const std::string& prop, GVariant* value, GError** error);
  GVariant* metadata() const;
  int64_t position_ms() const;
  void request(const nlohmann::ordered_json& req);
  void emit_changed(const char* iface, GVariantBuilder* changed);

  GDBusConnection* bus_;
  std::string desktop_entry_;
  Hooks hooks_;
  GDBusNodeInfo* node_ = nullptr;
  guint root_id_ = 0;
  guint player_id_ = 0;
  guint name_id_ = 0;
  guint plain_name_id_ = 0;  // the plain name, while the instance name is used
  bool tried_instance_name_ = false;
  PlayerState state_;
  std::chrono::steady_clock::time_point reported_at_ = std::chrono::steady_clock::now();
};

}  // namespace orvalin::mpris
