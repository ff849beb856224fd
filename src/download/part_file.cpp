/*
 * Writes a file under a temporary name and moves it to its destination on commit. The constructor
 * opens the temporary file, write appends blocks, and commit closes and renames it. Errors are
 * remembered rather than thrown, so a caller may write on and check only the result of commit.
 */
#include "download/part_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

namespace orvalin::download {
std::filesystem::path temporary_name(const std::filesystem::path& destination) {
  // The process id separates processes, and the atomic counter separates threads and repeated
  // downloads of the same destination.
  static std::atomic<unsigned> counter{0};
  std::string name = "." + destination.filename().string() + "." + std::to_string(::getpid()) + "-" +
                     std::to_string(counter.fetch_add(1)) + ".part";
  return destination.parent_path() / name;
}

PartFile::PartFile(std::filesystem::path destination) : destination_(std::move(destination)) {
  std::filesystem::path parent = destination_.parent_path();
  std::error_code ec;
  if (!parent.empty() && !std::filesystem::exists(parent, ec))
    std::filesystem::create_directories(parent, ec);
  temporary_ = temporary_name(destination_);
  // 0666 so that the process's umask decides, as for any file the user saves.
  fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

PartFile::~PartFile() {
  if (fd_ >= 0) ::close(fd_);
  // commit() sets fd_ to -1 before closing and cleans up after its own failures, so this covers
  // only files still open.
  if (!committed_ && fd_ >= 0) {
    std::error_code ec;
    std::filesystem::remove(temporary_, ec);
  }
}

void PartFile::write(std::span<const std::uint8_t> bytes) {
  if (!ok()) return;
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      return;
    }
    // The system may accept only part of the bytes; the loop goes on with the rest.
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
}

bool PartFile::commit() {
  if (!ok()) return false;
  int fd = fd_;
  fd_ = -1;
  // Closing can report a late write error, so it is checked before the rename.
  if (::close(fd) != 0) {
    failed_ = true;
    std::error_code ec;
    std::filesystem::remove(temporary_, ec);
    return false;
  }
  std::error_code ec;
  std::filesystem::rename(temporary_, destination_, ec);
  if (ec) {
    std::filesystem::remove(temporary_, ec);
    return false;
  }
  committed_ = true;
  return true;
}

}  // namespace orvalin::download
