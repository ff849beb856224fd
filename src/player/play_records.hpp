#pragma once
// The play requests the page sends, as the engine uses them.
#include <cstdint>
#include <optional>
#include <string>

#include "player/stream/play_platform.hpp"

namespace orvalin::player {

struct PlayWithFile {
  std::string audio_path;
  std::string audio_id;
  float volume = 1.0f;
  std::optional<std::uint64_t> refer_duration;  // seconds
};

struct PlayWithStream {
  std::string url;
  std::string cache_path;
  stream::PlayPlatform play_platform = stream::PlayPlatform::ALIYUN_DRIVE;
  std::uint64_t size = 0;
  std::string audio_id;
  float volume = 1.0f;
  std::optional<std::uint64_t> refer_duration;  // seconds
};

// One pre-cache job.
struct CacheEvent {
  std::string url;
  std::string absolute_cache_file;
  std::uint64_t size = 0;
  stream::PlayPlatform play_platform = stream::PlayPlatform::ALIYUN_DRIVE;
};

}  // namespace orvalin::player
