/*
 * Events emitted on any thread are appended under one mutex and wake whoever waits for them, while
 * a test reads copies that later events cannot change. Counting starts at the last clear, so a
 * test clears first and then acts and waits.
 */
#pragma once
// Test helpers: an emitter that records every event with its time, and the
// fixture folder made by make_fixtures.sh.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "player/event_emitter.hpp"

namespace orvalin::test {

using Clock = std::chrono::steady_clock;

struct RecordedEvent {
  std::string name;
  nlohmann::ordered_json payload;
  Clock::time_point at;
};

class RecordingEmitter final : public player::EventEmitter {
 public:
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    {
      // The time is taken under the lock, so the recorded times never run backwards in list order.
      std::lock_guard lock(mutex_);
      events_.push_back({std::string(event), payload, Clock::now()});
    }
    changed_.notify_all();
  }

  std::vector<RecordedEvent> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

  std::vector<RecordedEvent> named(const std::string& name) {
    std::vector<RecordedEvent> out;
    // Works on the copy from events(), so the lock is not held while filtering.
    for (auto& e : events())
      if (e.name == name) out.push_back(e);
    return out;
  }

  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

  // Waits until `count` events named `name` have arrived; false on time-out.
  bool wait_for(const std::string& name, std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The condition is tested before sleeping, so events that arrived earlier count and the call
    // may return at once.
    return changed_.wait_for(lock, timeout, [&] {
      std::size_t n = 0;
      for (auto& e : events_) n += e.name == name;
      return n >= count;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RecordedEvent> events_;
};

// The built-in folder is used only when the variable is unset; an empty value is taken as it is.
inline std::string fixture(const std::string& name) {
  const char* dir = std::getenv("ORVALIN_FIXTURES");
  return std::string(dir ? dir : "/tmp/orvalin-fixtures") + "/" + name;
}

}  // namespace orvalin::test
