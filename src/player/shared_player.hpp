#pragma once
// The one Player of the program behind its mutex: every player command runs
// one whole operation under the lock.
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "player/player.hpp"

namespace orvalin::player {

class SharedPlayer {
 public:
  explicit SharedPlayer(std::unique_ptr<Player> player) : player_(std::move(player)) {}

  // A Player still being made on another thread: its constructor opens the output device,
  // which can take long (the sound server's answer, with no time-out). Every operation
  // waits for it under the lock, so none runs on a half-made engine and none answers
  // "no device" only because the device was still opening.
  explicit SharedPlayer(std::future<std::unique_ptr<Player>> making) : making_(std::move(making)) {}

  // The Player goes with this object, made or not: one still being made is waited for.
  ~SharedPlayer() {
    if (making_.valid()) making_.wait();
  }
  SharedPlayer(const SharedPlayer&) = delete;
  SharedPlayer& operator=(const SharedPlayer&) = delete;

  // Runs fn(Player&) under the lock and returns what it returns. std::mutex
  // is released even when fn throws, so a failed operation never poisons it.
  // Throws what the making threw (the first time; then std::runtime_error).
  template <typename Fn>
  decltype(auto) with(Fn&& fn) {
    std::lock_guard lock(mutex_);
    if (!player_ && making_.valid()) player_ = making_.get();
    if (!player_) throw std::runtime_error("the player could not be made");
    return std::forward<Fn>(fn)(*player_);
  }

 private:
  std::mutex mutex_;
  std::future<std::unique_ptr<Player>> making_;
  std::unique_ptr<Player> player_;
};

}  // namespace orvalin::player
