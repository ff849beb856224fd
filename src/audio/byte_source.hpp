#pragma once
// A readable, seekable stream of bytes for the decoder: a local file now, a
// network stream filled by a download later. Both are read from the output
// thread, so implementations must tolerate blocking there.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace orvalin::audio {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Copies up to `len` bytes; returns the count, 0 at the end of data, negative on failure.
  virtual std::int64_t read(std::uint8_t* buf, std::size_t len) = 0;
  // whence is SEEK_SET, SEEK_CUR or SEEK_END; returns the new position or negative when refused.
  virtual std::int64_t seek(std::int64_t offset, int whence) = 0;
  // Total length when known.
  virtual std::optional<std::int64_t> size() const { return std::nullopt; }
  // The length the source will have once complete, while it is still arriving
  // and that length is known; a complete or local source says nothing.
  virtual std::optional<std::int64_t> arriving_size() const { return std::nullopt; }
};

// A local file; nullptr when it cannot be opened for reading.
std::unique_ptr<ByteSource> open_file(const std::filesystem::path& path);

}  // namespace orvalin::audio
