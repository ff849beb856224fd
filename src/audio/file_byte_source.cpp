#include <sys/stat.h>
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
  std::FILE* f = std::fopen(path.c_str(), "rbe");
  if (!f) return nullptr;
  struct stat st {};
  // A folder opens fine with fopen but is no audio file.
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fclose(f);
    return nullptr;
  }
  return std::make_unique<FileByteSource>(f, static_cast<std::int64_t>(st.st_size));
}

}  // namespace orvalin::audio
