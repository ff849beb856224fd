/*
 * Gives the engine's statuses, answers, events and floats their text or JSON form.
 */
#include "player/play_status.hpp"

#include <charconv>

#include <fmt/format.h>

namespace orvalin::player {

std::string_view to_string(PlayStatus status) {
  switch (status) {
    case PlayStatus::PENDING:
      return "PENDING";
    case PlayStatus::PLAYING:
      return "PLAYING";
    case PlayStatus::PAUSE:
      return "PAUSE";
    case PlayStatus::STOP:
      return "STOP";
    case PlayStatus::ERR:
      return "ERR";
    case PlayStatus::DESTORY:
      return "DESTORY";
  }
  // Reached only by a value outside the enum. Leaving out a default label lets the compiler warn
  // when a new status is not handled.
  return "ERR";
}

void to_json(nlohmann::ordered_json& j, const PlayerResponse& r) {
  j = nlohmann::ordered_json{{"play_status", to_string(r.play_status)}, {"msg", r.msg}};
}

std::string describe(const PlayEvent& event) {
  return fmt::format("PlayEvent {{ total_duration: {}, play_status: {} }}",
                     event.total_duration ? std::to_string(*event.total_duration) : std::string("None"),
                     to_string(event.play_status));
}

// to_chars writes the fewest digits that still identify the float, and reading those digits back
// as a double yields the number to send. A direct cast would carry the float's rounding error into
// the JSON, so it is only the fallback.
nlohmann::ordered_json f32_json(float value) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc()) return static_cast<double>(value);
  double shortest = 0;
  std::from_chars(buf, end, shortest);
  return shortest;
}

}  // namespace orvalin::player
