#pragma once
// A readable, seekable byte source over a body that is still downloading. The
// body goes to a file as it arrives (memory stays flat whatever its size); the
// decoder reads it back from the output thread and waits when it catches up
// with the download.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "audio/byte_source.hpp"
#include "player/play_status.hpp"
#include "player/stream/body_file.hpp"
#include "player/stream/play_platform.hpp"

namespace orvalin::core {
class TaskPool;
}

namespace orvalin::player::stream {

using StatusReport = std::function<void(PlayStatus, std::optional<std::string>)>;
using ProgressReport = std::function<void(float)>;

// Texts the page shows for a failed download.
inline constexpr const char* kRefusedText = "由于网盘限制，您被风控了，请稍后再试";
inline constexpr const char* kNoAnswerText = "无法连接网盘服务器，请检查网络后重试";
inline constexpr const char* kBrokenOffText = "网络中断，歌曲未能完整加载";

enum class DownloadState { Running, Complete, Failed };

struct SharedBody {
  explicit SharedBody(const std::string& cache_path) : file(cache_path) {}
  BodyFile file;
  std::mutex mutex;
  std::condition_variable data_arrived;
  // Bytes in the file so far; the reader never reads past them.
  std::uint64_t received = 0;
  std::uint64_t read_pos = 0;
  DownloadState state = DownloadState::Running;
};

struct StreamCallbacks {
  StatusReport on_status;
  ProgressReport on_progress;
  // False once the stream's track is no longer the one playing: a reader
  // waiting for data then gives up instead of holding the output thread.
  std::function<bool()> still_current;
  // Called once, from the download, as soon as strictly more than
  // `ready_after` bytes have arrived or the body is complete.
  std::function<void()> on_ready;
  std::uint64_t ready_after = 0;
};

class NetworkStream final : public audio::ByteSource {
 public:
  // Starts the download at once, on a thread of its own, with the headers the
  // platform's download server wants.
  static std::unique_ptr<NetworkStream> create(const std::string& url, PlayPlatform platform,
                                               const std::string& cache_path, std::uint64_t total_len,
                                               StreamCallbacks callbacks, core::TaskPool& tasks);
  ~NetworkStream() override;
  NetworkStream(const NetworkStream&) = delete;
  NetworkStream& operator=(const NetworkStream&) = delete;

  std::int64_t read(std::uint8_t* buf, std::size_t len) override;
  std::int64_t seek(std::int64_t offset, int whence) override;
  std::optional<std::int64_t> arriving_size() const override;

  // Bytes received so far and whether the download has ended, read together.
  std::pair<std::uint64_t, DownloadState> progress() const;

 private:
  NetworkStream(const std::string& cache_path, std::uint64_t total_len, StreamCallbacks callbacks);

  std::shared_ptr<std::atomic<bool>> stop_sender_;
  std::shared_ptr<SharedBody> body_;
  StreamCallbacks callbacks_;
  std::uint64_t total_len_;
};

// Bytes that must have arrived (strictly more) before decoding starts.
std::uint64_t start_threshold(std::uint64_t size);

}  // namespace orvalin::player::stream
