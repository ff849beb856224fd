#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvalin::player::stream {

// The cloud drive a stream's address comes from.
enum class PlayPlatform { ALIYUN_DRIVE, BAIDU_DRIVE };

inline std::optional<PlayPlatform> parse_play_platform(std::string_view s) {
  if (s == "ALIYUN_DRIVE") return PlayPlatform::ALIYUN_DRIVE;
  if (s == "BAIDU_DRIVE") return PlayPlatform::BAIDU_DRIVE;
  return std::nullopt;
}

// What the drive wants from its download clients: Baidu Netdisk serves its
// download links only to its own User-Agent.
inline std::vector<std::pair<std::string, std::string>> download_headers(PlayPlatform p) {
  if (p == PlayPlatform::BAIDU_DRIVE) return {{"User-Agent", "pan.baidu.com"}};
  return {};
}

}  // namespace orvalin::player::stream
