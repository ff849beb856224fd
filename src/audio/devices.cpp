/*
 * Walks ALSA's null-terminated PCM hint array, copies each named entry into a DeviceInfo, and
 * finds the default by searching a fresh list for an output called exactly "default".
 */
#include "audio/devices.hpp"

#include <cstdlib>
#include <cstring>

#include <alsa/asoundlib.h>

namespace orvalin::audio {

std::vector<DeviceInfo> list_devices() {
  std::vector<DeviceInfo> devices;
  void** hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints) return devices;
  for (void** h = hints; *h; ++h) {
    char* name = snd_device_name_get_hint(*h, "NAME");
    char* ioid = snd_device_name_get_hint(*h, "IOID");
    if (name) {
      // No IOID means the device works both ways.
      bool output = !ioid || std::strcmp(ioid, "Output") == 0;
      devices.push_back({name, output});
    }
    // ALSA hands over both strings as heap copies; free also accepts the null of an absent NAME or
    // IOID.
    std::free(name);
    std::free(ioid);
  }
  snd_device_name_free_hint(hints);
  return devices;
}

std::optional<std::string> default_output_device() {
  for (const auto& d : list_devices())
    if (d.supports_output && d.name == "default") return d.name;
  return std::nullopt;
}

}  // namespace orvalin::audio
