#pragma once
// The queue of sources an output stream plays one after another, with one
// volume and a pause switch. The stream's output thread pulls from it; every
// other operation may come from any thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "audio/source.hpp"

namespace orvalin::audio {

class OutputQueue {
 public:
  void append(std::shared_ptr<Source> source);
  void set_volume(float gain);
  float volume() const;
  void pause();
  void resume();
  bool is_paused() const;
  // Sources appended and not yet finished, end markers included.
  std::size_t length() const;
  // Elapsed time of the source now playing; zero when none.
  Millis position() const;
  // False when nothing plays or the source cannot seek.
  bool try_seek(Millis to);
  // Drops every source (markers do not run) and pauses.
  void clear();
  // Drops every source (markers do not run); the next appended source plays at once.
  void stop();

  // For the output thread: fills up to `frames` frames with volume applied,
  // waiting while there is nothing to play; calls `on_idle` once before such a
  // wait. Returns 0 only after close().
  std::size_t pull(float* out, std::size_t frames, const std::function<void()>& on_idle);
  // Wakes and ends pull() for good.
  void close();
  // For the output thread: frames written but not yet heard, so that
  // position() tells what is heard rather than what was decoded.
  void report_output_delay(std::int64_t frames) { output_delay_frames_ = frames; }
  // For the output thread: true once after stop() or clear(), when the audio
  // already written to the device should be dropped rather than heard.
  bool take_discard_request() { return discard_written_.exchange(false); }

 private:
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Source>> sources_;
  std::uint64_t generation_ = 0;  // changes whenever sources are dropped
  float volume_ = 1.0f;
  bool paused_ = false;
  bool closed_ = false;
  std::atomic<std::int64_t> output_delay_frames_{0};
  std::atomic<bool> discard_written_{false};
  Millis finished_position_{0};  // of the last source that played to its end
};

}  // namespace orvalin::audio
