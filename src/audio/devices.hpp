#pragma once
// The output devices of the default audio host (ALSA PCM hints).
#include <optional>
#include <string>
#include <vector>

namespace orvalin::audio {

struct DeviceInfo {
  std::string name;
  bool supports_output = false;
};

// Every PCM device in the host's enumeration order.
std::vector<DeviceInfo> list_devices();

// The host's default output device ("default"), when the host lists it.
std::optional<std::string> default_output_device();

}  // namespace orvalin::audio
