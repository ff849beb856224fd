#include "player/stream/body_file.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "download/part_file.hpp"

namespace orvalin::player::stream {
namespace {

int open_unnamed(const std::filesystem::path& folder) {
  // 0666 so that the process's umask decides, as for any file the user saves.
  return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
}

// A file that is unlinked as soon as it is made, for file systems without
// unnamed files.
int open_unlinked(const std::filesystem::path& folder) {
  std::string name = (folder / "orvalin-stream-XXXXXX").string();
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

}  // namespace

BodyFile::BodyFile(std::filesystem::path destination) : destination_(std::move(destination)) {
  std::error_code ec;
  if (!destination_.empty()) {
    std::filesystem::path parent = destination_.parent_path();
    if (parent.empty()) parent = ".";
    if (!std::filesystem::exists(parent, ec)) std::filesystem::create_directories(parent, ec);
    fd_ = open_unnamed(parent);
    beside_destination_ = fd_ >= 0;
  }
  if (fd_ < 0) {
    std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
    if (ec) tmp = "/tmp";
    fd_ = open_unnamed(tmp);
    if (fd_ < 0) fd_ = open_unlinked(tmp);
  }
}

BodyFile::~BodyFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool BodyFile::append(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) return false;
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      spoilt_ = true;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

std::int64_t BodyFile::read_at(std::uint64_t offset, std::uint8_t* buf, std::size_t len) const {
  if (fd_ < 0) return -1;
  for (;;) {
    ssize_t n = ::pread(fd_, buf, len, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

bool BodyFile::commit() {
  std::lock_guard lock(commit_mutex_);
  if (discarded_ || spoilt_ || fd_ < 0 || destination_.empty()) return false;
  return place();
}

void BodyFile::discard() {
  std::lock_guard lock(commit_mutex_);
  discarded_ = true;
}

bool BodyFile::place() {
  std::error_code ec;
  if (beside_destination_) {
    // An unnamed file gets its name through its descriptor, under a temporary
    // name first: the rename then replaces the destination in one step.
    std::filesystem::path temporary = download::temporary_name(destination_);
    std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      std::filesystem::rename(temporary, destination_, ec);
      if (!ec) return true;
      std::filesystem::remove(temporary, ec);
      return false;
    }
  }
  // Elsewhere (or without /proc): copied into a part file beside the destination.
  download::PartFile file(destination_);
  std::vector<std::uint8_t> chunk(1 << 20);
  for (std::uint64_t offset = 0;;) {
    std::int64_t n = read_at(offset, chunk.data(), chunk.size());
    if (n < 0) return false;
    if (n == 0) break;
    file.write(std::span(chunk.data(), static_cast<std::size_t>(n)));
    offset += static_cast<std::uint64_t>(n);
  }
  return file.commit();
}

}  // namespace orvalin::player::stream
