#pragma once
// An output stream open on one ALSA device, with the thread that writes the
// attached queue to it. Writes block on the device, which paces the thread in
// real time; an idle queue blocks it on a condition variable.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "audio/output_queue.hpp"

struct _snd_pcm;

namespace orvalin::audio {

class OutputStream {
 public:
  // nullptr when the device cannot be opened for playback.
  static std::unique_ptr<OutputStream> open(const std::string& device);
  ~OutputStream();
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  const std::string& device() const { return device_; }

  // Attaches a new, empty queue; the stream plays it from now on.
  std::shared_ptr<OutputQueue> attach_queue();

 private:
  OutputStream(std::string device, _snd_pcm* pcm, bool float_samples);
  void run();
  void write(const float* frames, std::size_t count);
  bool reopen();
  void start_if_waiting();
  void discard_if_requested(OutputQueue& queue);
  void pause_device();
  void resume_if_paused();

  std::string device_;
  _snd_pcm* pcm_;
  bool float_samples_;
  bool device_paused_ = false;  // output thread only
  std::mutex queue_mutex_;
  std::shared_ptr<OutputQueue> queue_;
  std::atomic<bool> closing_{false};
  std::thread thread_;
};

}  // namespace orvalin::audio
