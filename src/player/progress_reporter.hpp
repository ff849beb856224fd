#pragma once
// Turns engine events into "ontimeupdate" reports every 500 ms while sources
// are queued, paused or not.
#include <memory>

#include "player/engine_state.hpp"
#include "player/event_emitter.hpp"

namespace orvalin::player {

inline constexpr std::chrono::milliseconds kReportPeriod{500};

// The reporter thread's body; returns when the channel is closed.
void run_progress_reporter(std::shared_ptr<EventChannel> events, std::shared_ptr<QueueSlot> slot,
                           std::shared_ptr<EventEmitter> emitter);

}  // namespace orvalin::player
