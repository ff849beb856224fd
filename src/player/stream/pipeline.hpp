#pragma once
// Plays a remote file while it downloads into its cache file.
#include <memory>

#include "player/engine_state.hpp"
#include "player/event_emitter.hpp"

namespace orvalin::core {
class TaskPool;
}

namespace orvalin::player::stream {

struct PipelineContext {
  PlayWithStream record;
  std::shared_ptr<CurrentAudioId> current_audio_id;
  std::shared_ptr<QueueSlot> output_queue;
  std::shared_ptr<EventChannel> event_sender;
  std::shared_ptr<EventEmitter> emitter;
  core::TaskPool* tasks = nullptr;
};

// Starts the pipeline as a background task and returns at once; its outcome
// reaches the page only as events.
void start_pipeline(PipelineContext context);

}  // namespace orvalin::player::stream
