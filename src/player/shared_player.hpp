#pragma once
// The one Player of the program behind its mutex: every player command runs
// one whole operation under the lock.
#include <memory>
#include <mutex>
#include <utility>

#include "player/player.hpp"

namespace orvalin::player {

class SharedPlayer {
 public:
  explicit SharedPlayer(std::unique_ptr<Player> player) : player_(std::move(player)) {}

  // Runs fn(Player&) under the lock and returns what it returns. std::mutex
  // is released even when fn throws, so a failed operation never poisons it.
  template <typename Fn>
  decltype(auto) with(Fn&& fn) {
    std::lock_guard lock(mutex_);
    return std::forward<Fn>(fn)(*player_);
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<Player> player_;
};

}  // namespace orvalin::player
