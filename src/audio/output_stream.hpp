#pragma once
// An output stream open on one ALSA device, with the thread that writes the
// attached queue to it. Writes block on the device, which paces the thread in
// real time; an idle queue blocks it on a condition variable. Closing the
// stream never waits long for that thread: one stuck in a source's read (a
// stalled download) is left to end by itself and closes the device then.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "audio/output_queue.hpp"

namespace orvalin::audio {

class OutputStream {
 public:
  // nullptr when the device cannot be opened for playback.
  static std::unique_ptr<OutputStream> open(const std::string& device);
  ~OutputStream();
  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  const std::string& device() const;

  // Attaches a new, empty queue; the stream plays it from now on.
  std::shared_ptr<OutputQueue> attach_queue();

 private:
  struct Writer;
  explicit OutputStream(std::shared_ptr<Writer> writer);

  std::shared_ptr<Writer> writer_;  // shared with the output thread
  std::thread thread_;
};

}  // namespace orvalin::audio
