#pragma once
// What the output queue plays: a pull-based source of interleaved float
// frames in the one output format the engine uses everywhere.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>

namespace orvalin::audio {

// Every source delivers this format; the decoder converts into it so that the
// output thread never resamples or mixes formats.
inline constexpr int kOutputRate = 44100;
inline constexpr int kOutputChannels = 2;

using Millis = std::chrono::milliseconds;

class Source {
 public:
  virtual ~Source() = default;

  // Fills `out` with up to `frames` interleaved frames; 0 means the source is
  // finished. Called only from the output thread; may block (a stream waiting
  // for data), so callers must not hold locks others need.
  virtual std::size_t read(float* out, std::size_t frames) = 0;

  // Moves the play position; false when the source cannot seek.
  virtual bool seek(Millis) { return false; }

  // Elapsed time of this source. Safe to call from any thread at any time.
  virtual Millis position() const { return Millis{0}; }

  virtual std::optional<Millis> total_duration() const { return std::nullopt; }

  // An end marker holds no audio: the queue runs it when the output reaches it.
  virtual bool is_marker() const { return false; }
  virtual void run_marker() {}
};

// A source without audio whose callback runs when the output reaches it.
class EmptyCallbackSource final : public Source {
 public:
  explicit EmptyCallbackSource(std::function<void()> on_reached) : on_reached_(std::move(on_reached)) {}
  std::size_t read(float*, std::size_t) override { return 0; }
  bool is_marker() const override { return true; }
  void run_marker() override {
    if (on_reached_) on_reached_();
  }

 private:
  std::function<void()> on_reached_;
};

}  // namespace orvalin::audio
