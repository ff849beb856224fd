#include "audio/output_stream.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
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
  // Opened non-blocking: a device another program holds answers "busy" at once
  // instead of hanging the caller; writes then block again, which paces the thread.
  if (snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return nullptr;
  if (snd_pcm_nonblock(pcm, 0) < 0) {
    snd_pcm_close(pcm);
    return nullptr;
  }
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

// How long closing waits for the output thread before leaving it to finish alone.
constexpr auto kCloseWait = std::chrono::milliseconds(500);

}  // namespace

// What the output thread uses; it outlives the OutputStream when the thread is
// left to finish alone.
struct OutputStream::Writer {
  Writer(std::string device, snd_pcm_t* pcm, bool float_samples)
      : device(std::move(device)), pcm(pcm), float_samples(float_samples) {}
  ~Writer() {
    if (pcm) {
      snd_pcm_drop(pcm);
      snd_pcm_close(pcm);
    }
  }

  void run();
  void write(const float* frames, std::size_t count);
  bool reopen();
  void start_if_waiting();
  void discard_if_requested(OutputQueue& queue);
  void pause_device();
  void resume_if_paused();

  const std::string device;
  snd_pcm_t* pcm;  // output thread only, once running
  bool float_samples;
  bool device_paused = false;  // output thread only
  const std::shared_ptr<OutputQueue> queue = std::make_shared<OutputQueue>();
  std::atomic<bool> closing{false};
  std::mutex done_mutex;
  std::condition_variable done_signal;
  bool done = false;
};

std::unique_ptr<OutputStream> OutputStream::open(const std::string& device) {
  bool float_samples = true;
  snd_pcm_t* pcm = open_pcm(device, float_samples);
  if (!pcm) return nullptr;
  return std::unique_ptr<OutputStream>(
      new OutputStream(std::make_shared<Writer>(device, pcm, float_samples)));
}

OutputStream::OutputStream(std::shared_ptr<Writer> writer) : writer_(std::move(writer)) {
  thread_ = std::thread([w = writer_] {
    w->run();
    std::lock_guard lock(w->done_mutex);
    w->done = true;
    w->done_signal.notify_all();
  });
}

OutputStream::~OutputStream() {
  writer_->closing = true;
  writer_->queue->close();
  std::unique_lock lock(writer_->done_mutex);
  if (writer_->done_signal.wait_for(lock, kCloseWait, [this] { return writer_->done; })) {
    lock.unlock();
    thread_.join();
  } else {
    // Stuck in a read that waits for the network: it ends when the read
    // returns, and the last owner of the writer closes the device.
    log::player()->warn("音频输出线程仍在等待数据，不再等待它结束");
    thread_.detach();
  }
}

const std::string& OutputStream::device() const { return writer_->device; }

std::shared_ptr<OutputQueue> OutputStream::attach_queue() { return writer_->queue; }

void OutputStream::Writer::discard_if_requested(OutputQueue& queue) {
  // A reset track must not go on sounding from the device buffer.
  if (!queue.take_discard_request() || !pcm) return;
  snd_pcm_drop(pcm);
  snd_pcm_prepare(pcm);
  device_paused = false;
  queue.report_output_delay(0);
}

void OutputStream::Writer::pause_device() {
  // Stop the device where it is, so that a pause is heard at once instead of
  // after the device buffer has played out. Devices that cannot pause play it out.
  if (pcm && !device_paused && snd_pcm_state(pcm) == SND_PCM_STATE_RUNNING && snd_pcm_pause(pcm, 1) == 0)
    device_paused = true;
}

void OutputStream::Writer::resume_if_paused() {
  if (!device_paused) return;
  device_paused = false;
  if (pcm && snd_pcm_state(pcm) == SND_PCM_STATE_PAUSED) snd_pcm_pause(pcm, 0);
}

void OutputStream::Writer::start_if_waiting() {
  // A stream that has not reached its start threshold would keep the last
  // bit of a track unheard while the queue waits.
  if (pcm && snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm);
}

void OutputStream::Writer::run() {
  std::vector<float> chunk(kChunkFrames * kOutputChannels);
  const std::function<void()> on_idle = [this] {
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
      if (pcm && snd_pcm_delay(pcm, &delay) == 0)
        queue->report_output_delay(std::max<snd_pcm_sframes_t>(delay, 0));
    } catch (const std::exception& e) {
      // One failed chunk must not end the output for the life of the device.
      log::player()->error("音频输出异常: {}", e.what());
    }
  }
}

bool OutputStream::Writer::reopen() {
  if (pcm) {
    snd_pcm_close(pcm);
    pcm = nullptr;
  }
  bool as_float = float_samples;
  pcm = open_pcm(device, as_float);
  float_samples = as_float;
  return pcm != nullptr;
}

void OutputStream::Writer::write(const float* frames, std::size_t count) {
  std::vector<std::int16_t> s16;
  const void* data = frames;
  if (!float_samples) {
    s16.resize(count * kOutputChannels);
    for (std::size_t i = 0; i < s16.size(); ++i) {
      float v = std::clamp(frames[i], -1.0f, 1.0f);
      s16[i] = static_cast<std::int16_t>(v * 32767.0f);
    }
    data = s16.data();
  }
  const std::size_t frame_bytes = (float_samples ? sizeof(float) : sizeof(std::int16_t)) * kOutputChannels;
  auto* bytes = static_cast<const std::uint8_t*>(data);
  std::size_t left = count;
  int failures = 0;
  while (left > 0 && !closing) {
    snd_pcm_sframes_t written = pcm ? snd_pcm_writei(pcm, bytes, left) : -ENODEV;
    if (written >= 0) {
      bytes += static_cast<std::size_t>(written) * frame_bytes;
      left -= static_cast<std::size_t>(written);
      continue;
    }
    if (pcm && snd_pcm_recover(pcm, static_cast<int>(written), 1) == 0) continue;
    // The device went away (a sound server that died answers -EIO): drop this
    // chunk and try to reopen, slowly, so a dead device does not spin.
    if (++failures > 1) return;
    log::player()->warn("音频设备写入失败({}), 重新打开 {}", snd_strerror(static_cast<int>(written)), device);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (!reopen()) return;
  }
}

}  // namespace orvalin::audio
