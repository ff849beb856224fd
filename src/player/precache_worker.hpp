#pragma once
// Downloads the next tracks ahead of time, newest job first, one at a time.
#include <memory>

#include "player/engine_state.hpp"

namespace orvalin::player {

// The worker's body; returns when the wake-up channel is closed.
void run_precache_worker(std::shared_ptr<core::Channel<float>> wake_up, std::shared_ptr<CacheQueue> jobs);

}  // namespace orvalin::player
