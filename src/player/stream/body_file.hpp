#pragma once
// The body of a stream on disk while it downloads: the download appends, the
// decoder reads back what has arrived, and a complete body becomes the cache
// file. Memory stays flat whatever the size of the song.
//
// The file has no name until it is complete (an unnamed file in the cache
// folder), so a stopped, failed or killed download leaves nothing behind.
// Where the cache folder cannot hold it, the file lives unnamed in the
// temporary folder and the song plays without being cached.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <span>

namespace orvalin::player::stream {

class BodyFile {
 public:
  explicit BodyFile(std::filesystem::path destination);
  ~BodyFile();
  BodyFile(const BodyFile&) = delete;
  BodyFile& operator=(const BodyFile&) = delete;

  // False when no file could be made anywhere.
  bool ok() const { return fd_ >= 0; }
  // Appends at the end; false when the disk refused (the file is then spoilt
  // for the cache). Called by the one writer only.
  bool append(std::span<const std::uint8_t> bytes);
  // Reads up to `len` bytes at `offset`; any thread, alongside the writer.
  std::int64_t read_at(std::uint64_t offset, std::uint8_t* buf, std::size_t len) const;
  // Puts the body in place at the destination (replacing what was there);
  // false when it was spoilt, discarded or cannot be placed.
  bool commit();
  // After this, commit() refuses: the body is not to become a cache file.
  void discard();

 private:
  bool place();

  std::filesystem::path destination_;
  int fd_ = -1;
  // Whether the unnamed file lives in the destination's folder, where it can
  // simply be given a name.
  bool beside_destination_ = false;
  bool spoilt_ = false;
  std::mutex commit_mutex_;
  bool discarded_ = false;
};

}  // namespace orvalin::player::stream
