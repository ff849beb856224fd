#pragma once
#include <optional>
#include <string_view>

namespace orvalin::player::stream {

// The cloud drive a stream's address comes from.
enum class PlayPlatform { ALIYUN_DRIVE, BAIDU_DRIVE };

inline std::optional<PlayPlatform> parse_play_platform(std::string_view s) {
  if (s == "ALIYUN_DRIVE") return PlayPlatform::ALIYUN_DRIVE;
  if (s == "BAIDU_DRIVE") return PlayPlatform::BAIDU_DRIVE;
  return std::nullopt;
}

}  // namespace orvalin::player::stream
