#pragma once
// The engine's status values and its answer record, with their JSON forms.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvalin::player {

// DESTORY is the value's name on the wire; it never reaches the page.
enum class PlayStatus { PENDING, PLAYING, PAUSE, STOP, ERR, DESTORY };

std::string_view to_string(PlayStatus status);
inline void to_json(nlohmann::ordered_json& j, PlayStatus s) { j = std::string(to_string(s)); }

struct PlayerResponse {
  PlayStatus play_status = PlayStatus::STOP;
  std::string msg;
  bool operator==(const PlayerResponse&) const = default;
};
void to_json(nlohmann::ordered_json& j, const PlayerResponse& r);

// What an operation answers: a response, or a failure carrying one (the
// command rejects the page's call with it).
struct ActionResult {
  bool ok = true;
  PlayerResponse response;
  static ActionResult success(PlayerResponse r) { return {true, std::move(r)}; }
  static ActionResult failure(PlayerResponse r) { return {false, std::move(r)}; }
};

// A message on the engine event channel; the total is in milliseconds.
struct PlayEvent {
  std::optional<std::uint64_t> total_duration;
  PlayStatus play_status = PlayStatus::STOP;
};
std::string describe(const PlayEvent& event);

// Texts the engine answers with.
inline constexpr const char* kSuccess = "success";
inline constexpr const char* kNoDevice = "未找到可用的音频设备";
inline constexpr const char* kDecodeFailed = "解码失败";
inline constexpr const char* kFileNotFound = "file not found";

// A 32-bit float as the JSON number it reads as (0.01, not 0.009999999776482582).
nlohmann::ordered_json f32_json(float value);

}  // namespace orvalin::player
