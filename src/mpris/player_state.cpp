/*
 * Turns the page's JSON report into a PlayerState and answers media-control requests from it.
 * parse_state builds the state through small typed field readers; the functions after it have no
 * side effects and either translate modes and statuses into MPRIS words or compute where a request
 * leads. Positions and lengths in the state are milliseconds, while requests arrive in
 * microseconds and are divided down here.
 */
#include "mpris/player_state.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace orvalin::mpris {
namespace {

using json = nlohmann::ordered_json;

std::string text_field(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool bool_field(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_boolean() && it->get<bool>();
}

// A whole, non-negative number of milliseconds; NaN or junk reads as 0.
int64_t ms_field(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number()) return 0;
  double v = it->get<double>();
  if (!std::isfinite(v) || v <= 0) return 0;
  // Long enough for any song, small enough that microseconds still fit in int64.
  constexpr double kMaxMs = 1e12;
  // The cap of 1e12 ms is 1e15 microseconds, far below int64's limit of about 9.2e18. The cast
  // drops the fraction, so 1234.9 gives 1234.
  return static_cast<int64_t>(std::min(v, kMaxMs));
}

bool known_status(const std::string& s) {
  return s == "PLAYING" || s == "PAUSE" || s == "PENDING" || s == "STOP" || s == "ERR";
}

bool known_mode(const std::string& m) {
  return m == "SINGLE_LOOP" || m == "LIST_LOOP" || m == "SHUFFLE" || m == "RADIO";
}

}  // namespace

PlayerState parse_state(const json& report) {
  PlayerState s;
  if (!report.is_object()) return s;
  if (auto status = text_field(report, "status"); known_status(status)) s.status = status;
  if (auto mode = text_field(report, "playMode"); known_mode(mode)) s.play_mode = mode;
  if (auto it = report.find("volume"); it != report.end() && it->is_number()) {
    double v = it->get<double>();
    // std::clamp would hand a NaN straight back, so non-finite values are caught first and read as
    // full volume.
    s.volume = std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 1.0;
  }
  s.can_go_next = bool_field(report, "canGoNext");
  s.can_go_previous = bool_field(report, "canGoPrevious");
  s.seeked = bool_field(report, "seeked");
  if (auto it = report.find("track"); it != report.end() && it->is_object()) {
    Track t;
    t.id = text_field(*it, "id");
    t.title = text_field(*it, "title");
    t.artist = text_field(*it, "artist");
    t.album = text_field(*it, "album");
    t.length_ms = ms_field(*it, "lengthMs");
    t.art_url = text_field(*it, "artUrl");
    if (t.art_url.rfind("file://", 0) != 0) t.art_url.clear();
    // A track without an id is dropped whole, because track_object_path and set_position_target_ms
    // identify the song by it.
    if (!t.id.empty()) s.track = std::move(t);
  }
  // Must follow the track: without one the position stays 0, and a known length caps it, so 250000
  // reported in a 200000 ms song becomes 200000.
  s.position_ms = s.track ? ms_field(report, "positionMs") : 0;
  if (s.track && s.track->length_ms > 0) s.position_ms = std::min(s.position_ms, s.track->length_ms);
  return s;
}

std::string playback_status(const PlayerState& s) {
  if (!s.track) return "Stopped";
  if (s.status == "PLAYING" || s.status == "PENDING") return "Playing";
  if (s.status == "PAUSE") return "Paused";
  return "Stopped";
}

std::string track_object_path(const std::string& song_id) {
  if (song_id.empty()) return kNoTrack;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string path = "/app/orvalin/track/";
  // Read as unsigned so that bytes from 0x80 up are valid for isalnum and index kHex correctly.
  // '-' (0x2d) becomes _2d, and '_' itself becomes _5f, which keeps an escape distinct from a
  // literal underscore.
  for (unsigned char c : song_id) {
    if (std::isalnum(c) && c < 0x80) {
      path += static_cast<char>(c);
    } else {
      path += '_';
      path += kHex[c >> 4];
      path += kHex[c & 0xf];
    }
  }
  return path;
}

std::string loop_status(const std::string& play_mode) {
  if (play_mode == "SINGLE_LOOP") return "Track";
  if (play_mode == "RADIO") return "None";
  return "Playlist";
}

bool shuffle(const std::string& play_mode) { return play_mode == "SHUFFLE"; }

std::optional<std::string> mode_for_loop_status(const std::string& current, const std::string& loop) {
  // LIST_LOOP and SHUFFLE both read as "Playlist" in loop_status, so asking for it while shuffling
  // keeps SHUFFLE and ends as no change.
  std::string next;
  if (loop == "Track")
    next = "SINGLE_LOOP";
  else if (loop == "None")
    next = "RADIO";
  else if (loop == "Playlist")
    next = current == "SHUFFLE" ? "SHUFFLE" : "LIST_LOOP";
  else
    return std::nullopt;
  if (next == current) return std::nullopt;
  return next;
}

std::optional<std::string> mode_for_shuffle(const std::string& current, bool on) {
  if (on) return current == "SHUFFLE" ? std::nullopt : std::optional<std::string>("SHUFFLE");
  return current == "SHUFFLE" ? std::optional<std::string>("LIST_LOOP") : std::nullopt;
}

std::optional<int64_t> seek_target_ms(int64_t position_ms, int64_t length_ms, int64_t offset_us) {
  // Whole milliseconds, rounded toward zero: an int64 offset cannot overflow then.
  int64_t offset_ms = offset_us / 1000;
  int64_t target = 0;
  // Only the upward sum can overflow, given a position of 0 or more. At 10000 in a 200000 ms song,
  // an offset of -15000000 gives -5000 and so 0; +195000000 gives 205000 and so nullopt.
  if (offset_ms > 0 && position_ms > std::numeric_limits<int64_t>::max() - offset_ms) return std::nullopt;
  target = position_ms + offset_ms;
  if (target < 0) return 0;
  if (length_ms > 0 && target > length_ms) return std::nullopt;
  return target;
}

std::optional<int64_t> set_position_target_ms(const PlayerState& s, const std::string& track_path,
                                              int64_t position_us) {
  if (!s.track || track_path != track_object_path(s.track->id)) return std::nullopt;
  // Tested before dividing, since -500 microseconds would round to 0 and pass as a position.
  if (position_us < 0) return std::nullopt;
  int64_t ms = position_us / 1000;
  if (s.track->length_ms > 0 && ms > s.track->length_ms) return std::nullopt;
  return ms;
}

int64_t position_now_ms(const PlayerState& s, int64_t elapsed_ms) {
  if (!s.track) return 0;
  int64_t pos = s.position_ms;
  // PENDING shows as "Playing" in playback_status, but the clock does not advance for it here.
  if (s.status == "PLAYING" && elapsed_ms > 0) pos += elapsed_ms;
  if (s.track->length_ms > 0) pos = std::min(pos, s.track->length_ms);
  return pos;
}

}  // namespace orvalin::mpris
