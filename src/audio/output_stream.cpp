#include "audio/output_stream.hpp"

#include <chrono>
#include <vector>

#include <alsa/asoundlib.h>

#include "logging/log.hpp"

namespace orvalin::audio {
namespace {

constexpr unsigned kLatencyUs = 200000;
constexpr std::size_t kChunkFrames = 2048;

// Opens and configures the PCM; float samples when the device takes them, else 16-bit.
snd_pcm_t* open_pcm(const std::string& device, bool& float_samples) {
  snd_pcm_t* pcm = nullptr;
  if (snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0) return nullptr;
  float_samples = true;
  int err = snd_pcm_set_params(pcm, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED, kOutputChannels,
                               kOutputRate, 1, kLatencyUs);
  if (err < 0) {
    float_samples = false;
    err = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, kOutputChannels,
                             kOutputRate, 1, kLatencyUs);
  }
  if (err < 0) {
    snd_pcm_close(pcm);
    return nullptr;
  }
  // Start once half the buffer is filled rather than all of it, so that a
  // track shorter than the buffer still sounds.
  snd_pcm_uframes_t buffer = 0, period = 0;
  snd_pcm_sw_params_t* sw = nullptr;
  if (snd_pcm_get_params(pcm, &buffer, &period) == 0 && snd_pcm_sw_params_malloc(&sw) == 0) {
    if (snd_pcm_sw_params_current(pcm, sw) == 0 &&
        snd_pcm_sw_params_set_start_threshold(pcm, sw, std::max<snd_pcm_uframes_t>(buffer / 2, 1)) == 0)
      snd_pcm_sw_params(pcm, sw);
    snd_pcm_sw_params_free(sw);
  }
  return pcm;
}

}  // namespace

std::unique_ptr<OutputStream> OutputStream::open(const std::string& device) {
  bool float_samples = true;
  snd_pcm_t* pcm = open_pcm(device, float_samples);
  if (!pcm) return nullptr;
  return std::unique_ptr<OutputStream>(new OutputStream(device, pcm, float_samples));
}

OutputStream::OutputStream(std::string device, snd_pcm_t* pcm, bool float_samples)
    : device_(std::move(device)), pcm_(pcm), float_samples_(float_samples) {
  queue_ = std::make_shared<OutputQueue>();
  thread_ = std::thread([this] { run(); });
}

OutputStream::~OutputStream() {
  closing_ = true;
  {
    std::lock_guard lock(queue_mutex_);
    queue_->close();
  }
  thread_.join();
  if (pcm_) {
    snd_pcm_drop(pcm_);
    snd_pcm_close(pcm_);
  }
}

std::shared_ptr<OutputQueue> OutputStream::attach_queue() {
  std::lock_guard lock(queue_mutex_);
  return queue_;
}

void OutputStream::discard_if_requested(OutputQueue& queue) {
  // A reset track must not go on sounding from the device buffer.
  if (!queue.take_discard_request() || !pcm_) return;
  snd_pcm_drop(pcm_);
  snd_pcm_prepare(pcm_);
  device_paused_ = false;
  queue.report_output_delay(0);
}

void OutputStream::pause_device() {
  // Stop the device where it is, so that a pause is heard at once instead of
  // after the device buffer has played out. Devices that cannot pause play it out.
  if (pcm_ && !device_paused_ && snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING && snd_pcm_pause(pcm_, 1) == 0)
    device_paused_ = true;
}

void OutputStream::resume_if_paused() {
  if (!device_paused_) return;
  device_paused_ = false;
  if (pcm_ && snd_pcm_state(pcm_) == SND_PCM_STATE_PAUSED) snd_pcm_pause(pcm_, 0);
}

void OutputStream::start_if_waiting() {
  // A stream that has not reached its start threshold would keep the last
  // bit of a track unheard while the queue waits.
  if (pcm_ && snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm_);
}

void OutputStream::run() {
  std::vector<float> chunk(kChunkFrames * kOutputChannels);
  std::shared_ptr<OutputQueue> queue;
  {
    std::lock_guard lock(queue_mutex_);
    queue = queue_;
  }
  const std::function<void()> on_idle = [this, &queue] {
    discard_if_requested(*queue);
    if (queue->is_paused())
      pause_device();
    else
      start_if_waiting();
  };
  for (;;) {
    try {
      std::size_t n = queue->pull(chunk.data(), kChunkFrames, on_idle);
      if (n == 0) break;
      discard_if_requested(*queue);
      resume_if_paused();
      write(chunk.data(), n);
      snd_pcm_sframes_t delay = 0;
      if (pcm_ && snd_pcm_delay(pcm_, &delay) == 0)
        queue->report_output_delay(std::max<snd_pcm_sframes_t>(delay, 0));
    } catch (const std::exception& e) {
      // One failed chunk must not end the output for the life of the device.
      log::player()->error("音频输出异常: {}", e.what());
    }
  }
}

bool OutputStream::reopen() {
  if (pcm_) {
    snd_pcm_close(pcm_);
    pcm_ = nullptr;
  }
  bool float_samples = float_samples_;
  pcm_ = open_pcm(device_, float_samples);
  float_samples_ = float_samples;
  return pcm_ != nullptr;
}

void OutputStream::write(const float* frames, std::size_t count) {
  std::vector<std::int16_t> s16;
  const void* data = frames;
  if (!float_samples_) {
    s16.resize(count * kOutputChannels);
    for (std::size_t i = 0; i < s16.size(); ++i) {
      float v = std::clamp(frames[i], -1.0f, 1.0f);
      s16[i] = static_cast<std::int16_t>(v * 32767.0f);
    }
    data = s16.data();
  }
  const std::size_t frame_bytes = (float_samples_ ? sizeof(float) : sizeof(std::int16_t)) * kOutputChannels;
  auto* bytes = static_cast<const std::uint8_t*>(data);
  std::size_t left = count;
  int failures = 0;
  while (left > 0 && !closing_) {
    snd_pcm_sframes_t written = pcm_ ? snd_pcm_writei(pcm_, bytes, left) : -ENODEV;
    if (written >= 0) {
      bytes += static_cast<std::size_t>(written) * frame_bytes;
      left -= static_cast<std::size_t>(written);
      continue;
    }
    if (pcm_ && snd_pcm_recover(pcm_, static_cast<int>(written), 1) == 0) continue;
    // The device went away (a sound server that died answers -EIO): drop this
    // chunk and try to reopen, slowly, so a dead device does not spin.
    if (++failures > 1) return;
    log::player()->warn("音频设备写入失败({}), 重新打开 {}", snd_strerror(static_cast<int>(written)),
                        device_);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (!reopen()) return;
  }
}

}  // namespace orvalin::audio
