#pragma once
// What the desktop's media controls see of the player, as the page reports it,
// and the rules that turn a control request into a request for the page. Plain
// data and arithmetic, without D-Bus, so the rules can be tested alone.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace orvalin::mpris {

inline constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

struct Track {
  std::string id;  // the page's song id
  std::string title;
  std::string artist;
  std::string album;
  int64_t length_ms = 0;
  std::string art_url;  // a file:// address, or empty

  bool operator==(const Track&) const = default;
};

struct PlayerState {
  std::string status = "STOP";  // the engine's status names: PLAYING, PAUSE, PENDING, STOP, ERR
  std::optional<Track> track;
  int64_t position_ms = 0;
  double volume = 1.0;  // 0 to 1
  std::string play_mode = "LIST_LOOP";
  bool can_go_next = false;
  bool can_go_previous = false;
  bool seeked = false;  // the position jumped with this report
};

// Reads the record of `plugin:mpris|update`. Missing or mistyped fields keep
// their defaults, numbers are clamped to their ranges, an art address that is
// not a file:// address is dropped: a faulty report never reaches the bus as-is.
PlayerState parse_state(const nlohmann::ordered_json& report);

// "Playing", "Paused" or "Stopped". A song still loading counts as playing.
std::string playback_status(const PlayerState& s);

// The object path that names a song on the bus: the id's bytes outside
// [A-Za-z0-9] are written as _xx, so every id gives a valid, distinct path.
std::string track_object_path(const std::string& song_id);

// Play modes against the two MPRIS switches. RADIO has no loop: "None".
std::string loop_status(const std::string& play_mode);
bool shuffle(const std::string& play_mode);
// The play mode a new LoopStatus or Shuffle value asks for, from the current
// one; nullopt when the value is unknown or nothing changes.
std::optional<std::string> mode_for_loop_status(const std::string& current, const std::string& loop);
std::optional<std::string> mode_for_shuffle(const std::string& current, bool shuffle);

// Where a relative Seek lands: clamped at 0; past the end of the song it means
// "next" (nullopt). Offsets are microseconds and may be any int64.
std::optional<int64_t> seek_target_ms(int64_t position_ms, int64_t length_ms, int64_t offset_us);

// A SetPosition target, or nullopt when it must be ignored (another song, or a
// position outside the song).
std::optional<int64_t> set_position_target_ms(const PlayerState& s, const std::string& track_path,
                                              int64_t position_us);

// The position now, from the last report and the milliseconds since it.
int64_t position_now_ms(const PlayerState& s, int64_t elapsed_ms);

}  // namespace orvalin::mpris
