#include "player/precache_worker.hpp"

#include "logging/log.hpp"

namespace orvalin::player {

void run_precache_worker(std::shared_ptr<Channel<float>> wake_up, std::shared_ptr<CacheQueue> jobs) {
  while (wake_up->recv()) {
    for (;;) {
      std::optional<CacheEvent> job;
      {
        std::lock_guard lock(jobs->mutex);
        if (jobs->value.empty()) break;
        job = std::move(jobs->value.front());
        jobs->value.pop_front();
      }
      // The downloader arrives with the download module; jobs are drained so
      // the queue does not grow meanwhile.
      log::player()->warn("预缓存下载尚未接入: {}", job->absolute_cache_file);
    }
  }
}

}  // namespace orvalin::player
