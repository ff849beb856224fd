/*
 * Blocks on the wake-up channel and, at each signal, drains the shared job queue, fetching the
 * tracks whose cache file is absent.
 */
#include "player/precache_worker.hpp"

#include <filesystem>
#include <system_error>

#include "download/general_downloader.hpp"
#include "logging/log.hpp"

namespace orvalin::player {

void run_precache_worker(std::shared_ptr<core::Channel<float>> wake_up, std::shared_ptr<CacheQueue> jobs) {
  download::GeneralDownloader downloader;
  while (wake_up->recv()) {
    // One signal empties the queue, so a later signal may find nothing left and simply return to
    // waiting.
    for (;;) {
      std::optional<CacheEvent> job;
      {
        // Released before the download, so new jobs can be queued meanwhile.
        std::lock_guard lock(jobs->mutex);
        if (jobs->value.empty()) break;
        // The front holds the most recently queued job: the track wanted soonest.
        job = std::move(jobs->value.front());
        jobs->value.pop_front();
      }
      std::error_code ec;
      bool present = std::filesystem::exists(job->absolute_cache_file, ec);
      if (!present && !ec)
        downloader.download(job->url, job->absolute_cache_file, stream::download_headers(job->play_platform));
      log::player()->info("下一首音频缓存完毕");
    }
  }
}

}  // namespace orvalin::player
