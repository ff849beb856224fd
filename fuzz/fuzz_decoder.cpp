// The decoder over an in-memory byte source, with the player's format list:
// whatever the bytes, it opens or refuses, reads to an end and seeks without
// touching memory it does not own.
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/decoder.hpp"

namespace {

class MemoryBytes final : public orvalin::audio::ByteSource {
 public:
  MemoryBytes(const std::uint8_t* data, std::size_t size) : data_(data, data + size) {}

  std::int64_t read(std::uint8_t* buf, std::size_t len) override {
    std::size_t n = pos_ < data_.size() ? std::min(len, data_.size() - pos_) : 0;
    if (n > 0) std::memcpy(buf, data_.data() + pos_, n);
    pos_ += n;
    return static_cast<std::int64_t>(n);
  }

  std::int64_t seek(std::int64_t offset, int whence) override {
    std::int64_t base = whence == SEEK_SET   ? 0
                        : whence == SEEK_CUR ? static_cast<std::int64_t>(pos_)
                                             : static_cast<std::int64_t>(data_.size());
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return -1;
    std::int64_t target = 0;
    if (__builtin_add_overflow(base, offset, &target) || target < 0) return -1;
    pos_ = static_cast<std::size_t>(target);
    return target;
  }

  std::optional<std::int64_t> size() const override { return static_cast<std::int64_t>(data_.size()); }

 private:
  std::vector<std::uint8_t> data_;
  std::size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto source = orvalin::audio::make_decoder(std::make_unique<MemoryBytes>(data, size));
  if (!source) return 0;
  std::vector<float> out(4096 * orvalin::audio::kOutputChannels);
  // Bounded: a damaged header may claim hours of audio.
  for (int chunk = 0; chunk < 64 && source->read(out.data(), 4096) > 0; ++chunk) {
  }
  source->seek(orvalin::audio::Millis{size % 5000});
  for (int chunk = 0; chunk < 16 && source->read(out.data(), 4096) > 0; ++chunk) {
  }
  (void)source->position();
  return 0;
}
