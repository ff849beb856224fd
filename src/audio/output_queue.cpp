#include "audio/output_queue.hpp"

#include <algorithm>

namespace orvalin::audio {

void OutputQueue::append(std::shared_ptr<Source> source) {
  {
    std::lock_guard lock(mutex_);
    sources_.push_back(std::move(source));
  }
  wake_.notify_all();
}

void OutputQueue::set_volume(float gain) {
  std::lock_guard lock(mutex_);
  volume_ = gain;
}

float OutputQueue::volume() const {
  std::lock_guard lock(mutex_);
  return volume_;
}

void OutputQueue::pause() {
  std::lock_guard lock(mutex_);
  paused_ = true;
}

void OutputQueue::resume() {
  {
    std::lock_guard lock(mutex_);
    paused_ = false;
  }
  wake_.notify_all();
}

bool OutputQueue::is_paused() const {
  std::lock_guard lock(mutex_);
  return paused_;
}

std::size_t OutputQueue::length() const {
  std::lock_guard lock(mutex_);
  return sources_.size();
}

Millis OutputQueue::position() const {
  std::lock_guard lock(mutex_);
  const Millis delay{output_delay_frames_.load() * 1000 / kOutputRate};
  for (const auto& s : sources_) {
    if (s->is_marker()) continue;
    return std::max(Millis{0}, s->position() - delay);
  }
  // Only an end marker is left while the device plays out the last track.
  if (!sources_.empty()) return std::max(Millis{0}, finished_position_ - delay);
  return Millis{0};
}

bool OutputQueue::try_seek(Millis to) {
  std::shared_ptr<Source> current;
  {
    std::lock_guard lock(mutex_);
    if (sources_.empty() || sources_.front()->is_marker()) return false;
    current = sources_.front();
  }
  // Outside the queue lock: the source may be in the middle of a blocking read.
  return current->seek(to);
}

void OutputQueue::clear() {
  std::deque<std::shared_ptr<Source>> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(sources_);
    ++generation_;
    paused_ = true;
  }
  discard_written_ = true;
}

void OutputQueue::stop() {
  std::deque<std::shared_ptr<Source>> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(sources_);
    ++generation_;
  }
  discard_written_ = true;
  // Sources are destroyed here, outside the lock: a network source may take a moment.
}

void OutputQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  wake_.notify_all();
}

std::size_t OutputQueue::pull(float* out, std::size_t frames, const std::function<void()>& on_idle) {
  std::unique_lock lock(mutex_);
  const Source* drained_for = nullptr;
  for (;;) {
    if (!closed_ && (paused_ || sources_.empty())) {
      lock.unlock();
      if (on_idle) on_idle();
      lock.lock();
      wake_.wait(lock, [&] { return closed_ || (!paused_ && !sources_.empty()); });
    }
    if (closed_) return 0;

    std::shared_ptr<Source> front = sources_.front();
    if (front->is_marker()) {
      const Millis unheard{output_delay_frames_.load() * 1000 / kOutputRate};
      if (sources_.size() == 1 && unheard.count() > 0 && drained_for != front.get()) {
        // The end of the last track is still in the device buffer: let it be
        // heard before the end is announced. A new source ends the wait, so
        // queued tracks still follow each other without a gap.
        drained_for = front.get();
        lock.unlock();
        if (on_idle) on_idle();
        lock.lock();
        const std::uint64_t generation = generation_;
        wake_.wait_for(lock, unheard,
                       [&] { return closed_ || generation != generation_ || sources_.size() != 1; });
        continue;
      }
      sources_.pop_front();
      // Run under the lock, so that a stop() racing with the end of a track
      // either drops the marker or lets it finish, never both.
      try {
        front->run_marker();
      } catch (...) {
        // A marker's listener failing must not stop the output.
      }
      continue;
    }
    const std::uint64_t generation = generation_;
    lock.unlock();
    std::size_t n = front->read(out, frames);
    lock.lock();
    if (generation != generation_ || sources_.empty() || sources_.front() != front)
      continue;  // dropped meanwhile
    if (n == 0) {
      finished_position_ = front->position();
      sources_.pop_front();
      lock.unlock();
      front.reset();  // a finished source may own a download; release it outside the lock
      lock.lock();
      continue;
    }
    const float gain = volume_;
    if (gain != 1.0f)
      for (std::size_t i = 0; i < n * kOutputChannels; ++i) out[i] *= gain;
    return n;
  }
}

}  // namespace orvalin::audio
