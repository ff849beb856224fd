#pragma once
// Output-device hot-plug watching. On Linux nothing is watched: ALSA offers no
// portable notification for PCM devices coming and going, so the engine learns
// of a new or vanished device only when the page lists or switches devices. A
// device that disappears while open keeps its queue until the next switch.
#include <functional>
#include <utility>

namespace orvalin::player::device {

class DeviceWatchDog {
 public:
  // What a watching build would call on a change; holds the engine's shared
  // device state. Released at once here.
  using Callback = std::function<void()>;

  static DeviceWatchDog create(Callback on_change) {
    Callback released = std::move(on_change);
    (void)released;
    return DeviceWatchDog{};
  }
};

}  // namespace orvalin::player::device
