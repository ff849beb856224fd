#pragma once
// The audio engine: one Player per program, used under one mutex by the
// commands. Operations answer as the page expects; none of them throws, and a
// failed one leaves the Player usable.
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/output_stream.hpp"
#include "player/engine_state.hpp"
#include "player/event_emitter.hpp"
#include "player/play_records.hpp"
#include "player/play_status.hpp"

namespace orvalin::core {
class TaskPool;
}

namespace orvalin::player {

// Length reported for a track whose length nobody knows: one hour and one minute.
inline constexpr std::uint64_t kUnknownLengthMs = 3'660'000;

class Player {
 public:
  // Opens `device`, or the host's default output device when none is named.
  // Without a usable device the Player still works and answers kNoDevice.
  Player(std::shared_ptr<EventEmitter> emitter, core::TaskPool& tasks,
         std::optional<std::string> device = std::nullopt);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  PlayerResponse pre_play(float volume);
  ActionResult play_with_file(const PlayWithFile& record);
  ActionResult play_with_stream(const PlayWithStream& record);
  void paly_or_pause();
  void seek(std::uint64_t position_ms);
  void set_volume(float gain);
  PlayerResponse status();
  ActionResult reset();
  void cache_file(CacheEvent job);
  std::optional<std::string> cur_device();
  // Names of the host's devices that play.
  std::vector<std::string> device_list();
  void change_dev(const std::string& name);

  // For tests and the stream pipeline.
  std::optional<std::string> current_audio_id();

 private:
  void emit(std::string_view event, const nlohmann::ordered_json& payload);
  std::shared_ptr<audio::Source> end_marker();
  void tear_down_output();

  std::shared_ptr<EventEmitter> emitter_;
  core::TaskPool& tasks_;
  std::unique_ptr<audio::OutputStream> device_stream_;
  std::shared_ptr<QueueSlot> output_queue_ = std::make_shared<QueueSlot>();
  std::shared_ptr<DeviceName> device_name_ = std::make_shared<DeviceName>();
  std::shared_ptr<CurrentAudioId> current_audio_id_ = std::make_shared<CurrentAudioId>();
  std::shared_ptr<EventChannel> event_sender_ = std::make_shared<EventChannel>();
  std::shared_ptr<CacheQueue> cache_queue_ = std::make_shared<CacheQueue>();
  std::shared_ptr<core::Channel<float>> cache_signal_ = std::make_shared<core::Channel<float>>();
  std::thread reporter_;
};

}  // namespace orvalin::player
