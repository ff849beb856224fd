/*
 * Exposes the player through two D-Bus interfaces on one object path and keeps the last state the
 * page reported. Reads are answered from that state. Methods and property writes do not change it:
 * they become requests to the page, and the effect shows on the bus when the page reports back
 * through update(). update() compares the old and new property values and signals the differences.
 * start() must register the objects before it asks for a name, and the destructor undoes both.
 */
#include "mpris/mpris_service.hpp"

#include <unistd.h>

#include <cmath>

#include "logging/log.hpp"

namespace orvalin::mpris {
namespace {

using json = nlohmann::ordered_json;

constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootIface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerIface = "org.mpris.MediaPlayer2.Player";
constexpr const char* kBusName = "org.mpris.MediaPlayer2.orvalin";

// GDBus checks calls against this description before it runs the callbacks, so unknown methods,
// wrong argument types and writes to read-only properties are refused there. The order of the
// interfaces matters: start() picks them by index.
constexpr const char* kIntrospection = R"xml(
<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg name="Offset" type="x" direction="in"/></method>
    <method name="SetPosition">
      <arg name="TrackId" type="o" direction="in"/>
      <arg name="Position" type="x" direction="in"/>
    </method>
    <method name="OpenUri"><arg name="Uri" type="s" direction="in"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="LoopStatus" type="s" access="readwrite"/>
    <property name="Rate" type="d" access="readwrite"/>
    <property name="Shuffle" type="b" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)xml";

// A length of 0 rules seeking out, as there is no end to measure against. The same test serves
// CanSeek, Seek and SetPosition, so what is advertised and what is accepted agree. When it returns
// true, state_.track may be dereferenced.
bool can_seek(const PlayerState& s) {
  return s.track && s.track->length_ms > 0 && (s.status == "PLAYING" || s.status == "PAUSE");
}

// The Player properties that a report can change, in the order they are signalled.
constexpr const char* kReportedProps[] = {"PlaybackStatus", "LoopStatus", "Shuffle",       "Metadata",
                                          "Volume",         "CanGoNext",  "CanGoPrevious", "CanPlay",
                                          "CanPause",       "CanSeek"};

}  // namespace

std::unique_ptr<MprisService> MprisService::start(GDBusConnection* bus, std::string desktop_entry,
                                                  Hooks hooks) {
  if (!bus) {
    log::lib()->warn("没有会话总线，媒体控制(MPRIS)不可用");
    return nullptr;
  }
  // The callbacks get this raw pointer as user data, so the object must keep its address for as
  // long as it is registered. Moving the unique_ptr to the caller does not change that address.
  std::unique_ptr<MprisService> svc(new MprisService(bus, std::move(desktop_entry), std::move(hooks)));
  static const GDBusInterfaceVTable vtable = {on_method, on_get, on_set, {}};
  GError* err = nullptr;
  // Index 0 is the root interface and index 1 the player, following the XML. Both use the same
  // callbacks and the same object.
  svc->root_id_ = g_dbus_connection_register_object(bus, kObjectPath, svc->node_->interfaces[0], &vtable,
                                                    svc.get(), nullptr, &err);
  if (svc->root_id_)
    svc->player_id_ = g_dbus_connection_register_object(bus, kObjectPath, svc->node_->interfaces[1], &vtable,
                                                        svc.get(), nullptr, &err);
  // Covers both failures: if the root registration fails, the second is not tried and player_id_
  // stays 0. Returning destroys svc, whose destructor unregisters the root if that one had
  // succeeded.
  if (!svc->player_id_) {
    log::lib()->warn("媒体控制(MPRIS)注册失败: {}", err ? err->message : "?");
    g_clear_error(&err);
    return nullptr;
  }
  // Comes last, so that a client that sees the name appear finds the objects already in place.
  svc->own_name(kBusName);
  return svc;
}

// Takes its own reference on the bus, which the destructor gives back along with the parsed
// description.
MprisService::MprisService(GDBusConnection* bus, std::string desktop_entry, Hooks hooks)
    : bus_(G_DBUS_CONNECTION(g_object_ref(bus))),
      desktop_entry_(std::move(desktop_entry)),
      hooks_(std::move(hooks)),
      node_(g_dbus_node_info_new_for_xml(kIntrospection, nullptr)) {}

// Also runs for a half-built object when start() gives up, so each id is tested for 0 first. Names
// go before objects, so that the player leaves the bus before its path stops answering, and the
// connection is released last because the steps above use it.
MprisService::~MprisService() {
  for (guint id : {name_id_, plain_name_id_})
    if (id) g_bus_unown_name(id);
  if (player_id_) g_dbus_connection_unregister_object(bus_, player_id_);
  if (root_id_) g_dbus_connection_unregister_object(bus_, root_id_);
  g_dbus_node_info_unref(node_);
  g_object_unref(bus_);
}

// Runs at most twice: first with the plain name, then from on_lost with the suffixed one. For
// process 4242 the second name ends in ".orvalin.instance4242". tried_instance_name_ stops a third
// round, so a further loss is just logged.
void MprisService::own_name(const std::string& name) {
  auto on_lost = +[](GDBusConnection*, const gchar* lost, gpointer data) {
    auto* self = static_cast<MprisService*>(data);
    if (self->tried_instance_name_) {
      log::lib()->warn("媒体控制(MPRIS)总线名 {} 不可用", lost);
      return;
    }
    // Another player already answers to the plain name: a second name with the
    // instance suffix, as the MPRIS naming rules allow.
    self->tried_instance_name_ = true;
    self->own_name(std::string(kBusName) + ".instance" + std::to_string(getpid()));
  };
  auto on_acquired = +[](GDBusConnection*, const gchar* got, gpointer) {
    log::lib()->info("媒体控制(MPRIS)已就绪: {}", got);
  };
  // Keeps the id of the first request before name_id_ is overwritten, so the destructor can give
  // up both.
  if (name_id_) plain_name_id_ = name_id_;
  // Without queueing, a name that is already taken leads to on_lost instead of a wait for its
  // owner to leave.
  name_id_ = g_bus_own_name_on_connection(bus_, name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                          on_acquired, on_lost, this, nullptr);
}

void MprisService::request(const json& req) {
  if (hooks_.to_page) hooks_.to_page(req);
}

// The page does not report every tick, so the time since the last report is handed to
// position_now_ms together with the state. The steady clock keeps changes of the system time out
// of the result.
int64_t MprisService::position_ms() const {
  auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - reported_at_);
  return position_now_ms(state_, elapsed.count());
}

// GDBus takes plain function pointers, so the object comes back through the user data. Both
// interfaces arrive here, and the interface name tells them apart.
void MprisService::on_method(GDBusConnection*, const gchar*, const gchar*, const gchar* iface,
                             const gchar* method, GVariant* params, GDBusMethodInvocation* inv,
                             gpointer data) {
  auto* self = static_cast<MprisService*>(data);
  if (g_strcmp0(iface, kRootIface) == 0)
    self->root_method(method, inv);
  else
    self->player_method(method, params, inv);
}

void MprisService::root_method(const std::string& method, GDBusMethodInvocation* inv) {
  // Answer first: Quit ends the program, and the caller still gets its reply.
  g_dbus_method_invocation_return_value(inv, nullptr);
  if (method == "Raise" && hooks_.raise) hooks_.raise();
  if (method == "Quit" && hooks_.quit) hooks_.quit();
}

void MprisService::player_method(const std::string& method, GVariant* params, GDBusMethodInvocation* inv) {
  // An invocation may be answered once, so the error has to return before the empty reply that the
  // other methods get.
  if (method == "OpenUri") {
    g_dbus_method_invocation_return_dbus_error(inv, "org.freedesktop.DBus.Error.NotSupported",
                                               "Orvalin plays songs from its library only");
    return;
  }
  g_dbus_method_invocation_return_value(inv, nullptr);
  // Requests the player cannot act on now are ignored, as MPRIS asks.
  const bool has_track = state_.track.has_value();
  if (method == "Next") {
    if (state_.can_go_next) request({{"action", "next"}});
  } else if (method == "Previous") {
    if (state_.can_go_previous) request({{"action", "previous"}});
  } else if (method == "Play" || method == "Pause" || method == "PlayPause" || method == "Stop") {
    // At most one row matches, so one call makes at most one request. Without a track all four are
    // dropped; the caller has had its reply either way.
    static const std::pair<const char*, const char*> kActions[] = {
        {"Play", "play"}, {"Pause", "pause"}, {"PlayPause", "play_pause"}, {"Stop", "stop"}};
    for (auto [name, action] : kActions)
      if (has_track && method == name) request({{"action", action}});
  } else if (method == "Seek") {
    if (!can_seek(state_)) return;
    gint64 offset = 0;
    g_variant_get(params, "(x)", &offset);
    // The offset is in microseconds, as MPRIS defines it, while position and length are in
    // milliseconds: 5000000 asks for 5 seconds forward. With no target from seek_target_ms the
    // call turns into "next", provided the page allows it.
    if (auto at = seek_target_ms(position_ms(), state_.track->length_ms, offset))
      request({{"action", "seek"}, {"positionMs", *at}});
    else if (state_.can_go_next)
      request({{"action", "next"}});
  } else if (method == "SetPosition") {
    if (!can_seek(state_)) return;
    const gchar* track = nullptr;
    gint64 position = 0;
    // "&o" lends a pointer into params instead of a copy, so it must not be freed or kept beyond
    // this call.
    g_variant_get(params, "(&ox)", &track, &position);
    // Unlike Seek, a position without a target is ignored and does not skip to the next song.
    if (auto at = set_position_target_ms(state_, track, position))
      request({{"action", "seek"}, {"positionMs", *at}});
  }
}

GVariant* MprisService::on_get(GDBusConnection*, const gchar*, const gchar*, const gchar* iface,
                               const gchar* prop, GError** error, gpointer data) {
  GVariant* v = static_cast<MprisService*>(data)->property(iface, prop);
  // GDBus expects an error to be set whenever the getter returns null.
  if (!v) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No such property: %s", prop);
  return v;
}

// Builds a new dictionary on each call, which lets update() compare the old and the new one by
// value. Without a track it holds just the kNoTrack id.
GVariant* MprisService::metadata() const {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  if (!state_.track) {
    g_variant_builder_add(&b, "{sv}", "mpris:trackid", g_variant_new_object_path(kNoTrack));
    return g_variant_builder_end(&b);
  }
  const Track& t = *state_.track;
  g_variant_builder_add(&b, "{sv}", "mpris:trackid",
                        g_variant_new_object_path(track_object_path(t.id).c_str()));
  // MPRIS counts in microseconds: 215000 ms becomes 215000000. An unknown length is left out
  // instead of being sent as 0.
  if (t.length_ms > 0)
    g_variant_builder_add(&b, "{sv}", "mpris:length", g_variant_new_int64(t.length_ms * 1000));
  g_variant_builder_add(&b, "{sv}", "xesam:title", g_variant_new_string(t.title.c_str()));
  // The artist field is a list of strings, so the single name is wrapped in a one-element array.
  if (!t.artist.empty()) {
    const gchar* artists[] = {t.artist.c_str(), nullptr};
    g_variant_builder_add(&b, "{sv}", "xesam:artist", g_variant_new_strv(artists, 1));
  }
  if (!t.album.empty())
    g_variant_builder_add(&b, "{sv}", "xesam:album", g_variant_new_string(t.album.c_str()));
  if (!t.art_url.empty())
    g_variant_builder_add(&b, "{sv}", "mpris:artUrl", g_variant_new_string(t.art_url.c_str()));
  return g_variant_builder_end(&b);
}

// Serves both client reads and the comparison in update(). Each value is new and floating: GDBus
// takes over the one from on_get(), while update() has to sink and release its own. Null means an
// unknown name, and an interface other than the root counts as the player.
GVariant* MprisService::property(const std::string& iface, const std::string& p) {
  if (iface == kRootIface) {
    if (p == "CanQuit" || p == "CanRaise") return g_variant_new_boolean(TRUE);
    if (p == "HasTrackList") return g_variant_new_boolean(FALSE);
    if (p == "Identity") return g_variant_new_string("Orvalin");
    if (p == "DesktopEntry") return g_variant_new_string(desktop_entry_.c_str());
    if (p == "SupportedUriSchemes" || p == "SupportedMimeTypes") return g_variant_new_strv(nullptr, 0);
    return nullptr;
  }
  const PlayerState& s = state_;
  if (p == "PlaybackStatus") return g_variant_new_string(playback_status(s).c_str());
  if (p == "LoopStatus") return g_variant_new_string(loop_status(s.play_mode).c_str());
  // The speed is fixed, so the lowest, highest and current rate are all 1.0.
  if (p == "Rate" || p == "MinimumRate" || p == "MaximumRate") return g_variant_new_double(1.0);
  if (p == "Shuffle") return g_variant_new_boolean(shuffle(s.play_mode));
  if (p == "Metadata") return metadata();
  if (p == "Volume") return g_variant_new_double(s.volume);
  // Computed at the moment of reading and converted to microseconds: 61500 ms gives 61500000.
  if (p == "Position") return g_variant_new_int64(position_ms() * 1000);
  if (p == "CanGoNext") return g_variant_new_boolean(s.can_go_next);
  if (p == "CanGoPrevious") return g_variant_new_boolean(s.can_go_previous);
  // Matches the has_track test in player_method(), which ignores these actions without a track.
  if (p == "CanPlay" || p == "CanPause") return g_variant_new_boolean(s.track.has_value());
  if (p == "CanSeek") return g_variant_new_boolean(can_seek(s));
  if (p == "CanControl") return g_variant_new_boolean(TRUE);
  return nullptr;
}

// The interface name is not needed, because the writable properties all belong to the player
// interface.
gboolean MprisService::on_set(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* prop,
                              GVariant* value, GError** error, gpointer data) {
  return static_cast<MprisService*>(data)->set_property(prop, value, error);
}

// Returning true means the write was accepted, not that the value has changed: state_ stays as it
// is until the page's next report. False must come with error set.
bool MprisService::set_property(const std::string& prop, GVariant* value, GError** error) {
  // The bus has checked the type; values out of range are clamped or ignored.
  if (prop == "Volume") {
    double v = g_variant_get_double(value);
    // Clamping turns 1.7 into 1.0 and -0.2 into 0.0. NaN and infinities are dropped first, as
    // clamp would let NaN through.
    if (std::isfinite(v)) request({{"action", "volume"}, {"volume", std::clamp(v, 0.0, 1.0)}});
    return true;
  }
  if (prop == "Rate") {
    // Only 1.0 is offered; 0 means pause.
    if (g_variant_get_double(value) == 0.0 && state_.status == "PLAYING") request({{"action", "pause"}});
    // Other rates, such as 2.0, are accepted without effect, and Rate still reads 1.0.
    return true;
  }
  std::optional<std::string> mode;
  if (prop == "LoopStatus") {
    const gchar* loop = g_variant_get_string(value, nullptr);
    // Checked before the mode is worked out, so that a misspelt value gets an error and not a
    // silent success.
    if (g_strcmp0(loop, "None") != 0 && g_strcmp0(loop, "Track") != 0 && g_strcmp0(loop, "Playlist") != 0) {
      g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "LoopStatus is None, Track or Playlist");
      return false;
    }
    mode = mode_for_loop_status(state_.play_mode, loop);
  } else if (prop == "Shuffle") {
    mode = mode_for_shuffle(state_.play_mode, g_variant_get_boolean(value));
  } else {
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "%s is read-only", prop.c_str());
    return false;
  }
  // An empty mode means there is nothing to ask of the page, and the write still counts as
  // accepted.
  if (mode) request({{"action", "play_mode"}, {"playMode", *mode}});
  return true;
}

// Ends the builder, so the caller must not use or clear it afterwards. The last argument, the list
// of invalidated names, stays empty because the new values are sent along.
void MprisService::emit_changed(const char* iface, GVariantBuilder* changed) {
  GVariant* params =
      g_variant_new("(s@a{sv}@as)", iface, g_variant_builder_end(changed), g_variant_new_strv(nullptr, 0));
  g_dbus_connection_emit_signal(bus_, nullptr, kObjectPath, "org.freedesktop.DBus.Properties",
                                "PropertiesChanged", params, nullptr);
}

// If a report changes just the volume from 0.5 to 0.8, the signal carries Volume alone. Position
// is not compared, since it moves all the time during playback; jumps are announced by Seeked.
void MprisService::update(const PlayerState& next) {
  std::vector<std::pair<const char*, GVariant*>> before;
  // The old values must be built before state_ is replaced, or both sides would match and nothing
  // would be signalled. Sinking the floating reference makes this code their owner until the unref
  // below.
  for (const char* p : kReportedProps) before.emplace_back(p, g_variant_ref_sink(property(kPlayerIface, p)));
  state_ = next;
  // Restarts the elapsed time along with the new state; with the old moment position_ms() would
  // add time that the reported position already includes.
  reported_at_ = std::chrono::steady_clock::now();

  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  bool any = false;
  for (auto& [p, old] : before) {
    GVariant* now = g_variant_ref_sink(property(kPlayerIface, p));
    if (!g_variant_equal(old, now)) {
      // The builder takes its own reference, so the unref below does not invalidate the entry.
      g_variant_builder_add(&changed, "{sv}", p, now);
      any = true;
    }
    g_variant_unref(now);
    g_variant_unref(old);
  }
  // The builder has to be finished either way: emit_changed() ends it, and otherwise clearing it
  // frees its memory.
  if (any)
    emit_changed(kPlayerIface, &changed);
  else
    g_variant_builder_clear(&changed);
  // Sent after the state is replaced, so a client that reads Position in response gets the new
  // one. A position of 90000 ms goes out as 90000000.
  if (next.seeked)
    g_dbus_connection_emit_signal(bus_, nullptr, kObjectPath, kPlayerIface, "Seeked",
                                  g_variant_new("(x)", static_cast<gint64>(next.position_ms * 1000)),
                                  nullptr);
}

}  // namespace orvalin::mpris
