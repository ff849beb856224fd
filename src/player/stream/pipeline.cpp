#include "player/stream/pipeline.hpp"

#include "logging/log.hpp"
#include "shell/task_pool.hpp"

namespace orvalin::player::stream {

// Network streaming arrives with the stream module; until then a stream
// request is accepted and logged, and nothing is queued.
void start_pipeline(PipelineContext context) {
  context.tasks->spawn([record = std::move(context.record)] {
    log::player()->warn("网络流播放尚未接入: {}", record.audio_id);
  });
}

}  // namespace orvalin::player::stream
