#pragma once
// The pieces of the engine that background threads share with the Player.
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "audio/output_queue.hpp"
#include "core/channel.hpp"
#include "player/play_records.hpp"
#include "player/play_status.hpp"

namespace orvalin::player {

template <typename T>
struct Guarded {
  std::mutex mutex;
  T value;
};

// The output queue in use, swapped as a whole when the device changes.
struct QueueSlot {
  std::shared_mutex mutex;
  std::shared_ptr<audio::OutputQueue> queue;

  // "Taking the queue": copy the reference and let go of the slot at once.
  std::shared_ptr<audio::OutputQueue> take() {
    std::unique_lock lock(mutex);
    return queue;
  }
  std::shared_ptr<audio::OutputQueue> take_for_reading() {
    std::shared_lock lock(mutex);
    return queue;
  }
};

using EventChannel = core::Channel<PlayEvent>;
using CurrentAudioId = Guarded<std::optional<std::string>>;
using DeviceName = Guarded<std::optional<std::string>>;
using CacheQueue = Guarded<std::deque<CacheEvent>>;

}  // namespace orvalin::player
