/*
 * Replaces files through a temporary sibling and a rename, and clears away siblings whose writer
 * is gone. The temporary name carries the writer's process id, and the cleanup decides by that id
 * alone whether a file may still be in use, so temp_name and writer_of must agree on the format.
 * Broken files take a separate path: they are renamed beside the original and keep their contents.
 */
#include "plugins/common/atomic_file.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace orvalin::plugins {
namespace {

// Reads errno, so build the error before close or unlink gets a chance to overwrite it.
std::runtime_error sys_error(const std::string& what, const std::filesystem::path& p) {
  return std::runtime_error(what + " " + p.string() + ": " + std::strerror(errno));
}

constexpr std::string_view kTempMark = ".tmp-";

// "." + name + ".tmp-<pid>-<n>"
std::filesystem::path temp_name(const std::filesystem::path& dir, const std::filesystem::path& file,
                                unsigned n) {
  // The third write of process 4242 to "a.json" uses n = 2 and gives ".a.json.tmp-4242-2".
  return dir / ("." + file.filename().string() + std::string(kTempMark) + std::to_string(getpid()) + "-" +
                std::to_string(n));
}

// The writer's process id of a temporary file's name, or 0 when it is none of ours.
pid_t writer_of(const std::string& name) {
  if (name.empty() || name[0] != '.') return 0;
  // The last mark counts, since the target's own name may contain ".tmp-" too.
  auto mark = name.rfind(kTempMark);
  if (mark == std::string::npos) return 0;
  auto rest = std::string_view(name).substr(mark + kTempMark.size());
  auto dash = rest.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size()) return 0;
  auto digits = [](std::string_view s) {
    return s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  // At most nine digits keep the id within 999999999, so neither stol nor the cast can overflow.
  if (!digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1)) || dash > 9) return 0;
  return static_cast<pid_t>(std::stol(std::string(rest.substr(0, dash))));
}

}  // namespace

std::size_t remove_stale_temp_files(const std::filesystem::path& dir) {
  std::size_t removed = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    pid_t writer = writer_of(entry.path().filename().string());
    // Files of this process are skipped because another thread may be writing one right now.
    if (writer <= 0 || writer == getpid()) continue;
    // A live writer may be between its write and its rename.
    if (::kill(writer, 0) == 0 || errno == EPERM) continue;
    std::error_code remove_ec;
    if (entry.is_regular_file(remove_ec) && std::filesystem::remove(entry.path(), remove_ec)) ++removed;
  }
  return removed;
}

void write_file_atomically(const std::filesystem::path& file, std::string_view contents,
                           std::filesystem::perms mode) {
  static std::atomic<unsigned> counter{0};
  // A bare file name has an empty parent, which could be neither created nor opened for the flush
  // below.
  const auto dir = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
  std::filesystem::create_directories(dir);
  const auto tmp = temp_name(dir, file, counter.fetch_add(1));
  // O_EXCL refuses a name that already exists, and the mode applies from creation, so the contents
  // never sit under wider permissions.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) throw sys_error("cannot create", tmp);
  const char* p = contents.data();
  std::size_t left = contents.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      auto err = sys_error("cannot write", tmp);
      ::close(fd);
      ::unlink(tmp.c_str());
      throw err;
    }
    // write may take only part of the data; the loop goes on with the rest.
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // The data must reach the disk before the rename does, or a crash could leave the new name on an
  // empty file.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    auto err = sys_error("cannot flush", tmp);
    ::unlink(tmp.c_str());
    throw err;
  }
  if (::rename(tmp.c_str(), file.c_str()) != 0) {
    auto err = sys_error("cannot replace", file);
    ::unlink(tmp.c_str());
    throw err;
  }
  // The rename itself lives in the folder: flush it too.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The replacement is already done here, so a folder that cannot be flushed is not reported as a
  // failure.
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

std::optional<std::filesystem::path> set_aside_broken_file(const std::filesystem::path& file) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  const auto base = file.filename().string() + ".broken-" + stamp;
  for (int n = 0; n < 100; ++n) {
    // Files set aside within the same second share a stamp; later ones get "-1" to "-99", after
    // which the function gives up.
    auto target = file.parent_path() / (n == 0 ? base : base + "-" + std::to_string(n));
    std::error_code ec;
    if (std::filesystem::exists(target, ec)) continue;
    // Same folder, so a rename: the permissions (0600 for the secret file) come along.
    std::filesystem::rename(file, target, ec);
    if (ec) return std::nullopt;
    return target;
  }
  return std::nullopt;
}

}  // namespace orvalin::plugins
