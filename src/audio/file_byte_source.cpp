#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>

#include "audio/byte_source.hpp"

namespace orvalin::audio {
namespace {

class FileByteSource final : public ByteSource {
 public:
  FileByteSource(std::FILE* f, std::int64_t size) : file_(f), size_(size) {}
  ~FileByteSource() override { std::fclose(file_); }
  FileByteSource(const FileByteSource&) = delete;
  FileByteSource& operator=(const FileByteSource&) = delete;

  std::int64_t read(std::uint8_t* buf, std::size_t len) override {
    std::size_t n = std::fread(buf, 1, len, file_);
    if (n == 0 && std::ferror(file_)) return -1;
    return static_cast<std::int64_t>(n);
  }

  std::int64_t seek(std::int64_t offset, int whence) override {
    if (fseeko(file_, offset, whence) != 0) return -1;
    return ftello(file_);
  }

  std::optional<std::int64_t> size() const override { return size_; }

 private:
  std::FILE* file_;
  std::int64_t size_;
};

}  // namespace

std::unique_ptr<ByteSource> open_file(const std::filesystem::path& path) {
  // The system would read the name only up to a NUL: "ok.wav\0.junk" is not "ok.wav".
  if (path.native().find('\0') != std::string::npos) return nullptr;
  // Non-blocking, so that a FIFO or a device answers at once instead of waiting
  // for a writer; only a regular file is kept (a folder opens fine too).
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, 0) != 0) {
    ::close(fd);
    return nullptr;
  }
  std::FILE* f = fdopen(fd, "rb");
  if (!f) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<FileByteSource>(f, static_cast<std::int64_t>(st.st_size));
}

}  // namespace orvalin::audio
