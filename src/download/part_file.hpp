#pragma once
// A file written under a temporary name beside its destination and renamed
// into place only when complete, so that a half-received download never
// poses as a finished cache file. Dropped uncommitted, it is deleted.
#include <cstdint>
#include <filesystem>
#include <span>

namespace orvalin::download {

// A hidden name beside the destination, unique within this machine's processes.
std::filesystem::path temporary_name(const std::filesystem::path& destination);

class PartFile {
 public:
  // Creates missing parent folders; check ok() afterwards.
  explicit PartFile(std::filesystem::path destination);
  ~PartFile();
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  bool ok() const { return fd_ >= 0 && !failed_; }
  // A failed write spoils the file: commit() will then refuse it.
  void write(std::span<const std::uint8_t> bytes);
  // Renames the file into place (replacing what was there); false when any step failed.
  bool commit();

 private:
  std::filesystem::path destination_;
  std::filesystem::path temporary_;
  int fd_ = -1;
  bool failed_ = false;
  bool committed_ = false;
};

}  // namespace orvalin::download
