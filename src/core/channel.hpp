#pragma once
// An unbounded many-to-one channel: senders never block, the one receiver
// waits. Closing wakes the receiver for good.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace orvalin::core {

template <typename T>
class Channel {
 public:
  void send(T value) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      items_.push_back(std::move(value));
    }
    ready_.notify_one();
  }

  // Waits for the next value; nullopt once the channel is closed.
  std::optional<T> recv() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return closed_ || !items_.empty(); });
    return pop_locked();
  }

  std::optional<T> try_recv() {
    std::lock_guard lock(mutex_);
    return pop_locked();
  }

  // Sleeps for `period`; false (early) when the channel is closed meanwhile.
  bool sleep_unless_closed(std::chrono::milliseconds period) {
    std::unique_lock lock(mutex_);
    return !closed_changed_.wait_for(lock, period, [&] { return closed_; });
  }

  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
    closed_changed_.notify_all();
  }

 private:
  std::optional<T> pop_locked() {
    if (closed_ || items_.empty()) return std::nullopt;
    T value = std::move(items_.front());
    items_.pop_front();
    return value;
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable closed_changed_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace orvalin::core
