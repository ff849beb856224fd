#include "player/stream/network_stream.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "core/task_pool.hpp"
#include "download/http_get.hpp"
#include "download/part_file.hpp"
#include "logging/log.hpp"

namespace orvalin::player::stream {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
// The size is the page's word: room is set aside up to this much, not more.
constexpr std::uint64_t kMaxReserve = 512 * kMiB;
// How often a waiting reader looks whether its track is still wanted.
constexpr auto kReaderRecheck = std::chrono::milliseconds(200);

struct DownloadJob {
  std::string url;
  std::string cache_path;
  std::uint64_t total_len;
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<SharedBuffer> buffer;
  StatusReport on_status;
  ProgressReport on_progress;
};

void finish(SharedBuffer& buffer, DownloadState state) {
  {
    std::lock_guard lock(buffer.mutex);
    buffer.state = state;
  }
  // Every waiting reader must learn that no more data is coming.
  buffer.data_arrived.notify_all();
}

void write_cache_file(const DownloadJob& job) {
  download::PartFile file(job.cache_path);
  std::span<const std::uint8_t> body;
  {
    std::lock_guard lock(job.buffer->mutex);
    body = job.buffer->bytes;
  }
  // Only this thread ever changes the bytes, and it is done receiving: the
  // reader keeps reading while a large body goes to disk.
  file.write(body);
  // A file that could not be written whole is dropped: playback goes on regardless.
  if (file.commit()) log::stream()->info("当前歌曲缓存完毕");
}

void run_download(const DownloadJob& job) {
  download::GetHandlers handlers;
  handlers.should_stop = [&] { return job.stop->load(); };
  bool oversized = false;
  handlers.on_block = [&](std::span<const std::uint8_t> block) {
    if (job.stop->load()) return false;
    std::lock_guard lock(job.buffer->mutex);
    // The page announced the size: a body that goes past it is not that file,
    // and taking it would let a server grow the process without bound.
    if (job.total_len > 0 && job.buffer->bytes.size() + block.size() > job.total_len) {
      oversized = true;
      return false;
    }
    job.buffer->bytes.insert(job.buffer->bytes.end(), block.begin(), block.end());
    job.buffer->data_arrived.notify_one();
    float fraction = job.total_len == 0 ? 1.0f
                                        : static_cast<float>(static_cast<double>(job.buffer->bytes.size()) /
                                                             static_cast<double>(job.total_len));
    job.on_progress(fraction);
    return true;
  };
  download::GetResult result = download::http_get(job.url, handlers);

  if (oversized) {
    log::stream()->warn("网络流超出声明的大小 {} 字节，已中止", job.total_len);
    finish(*job.buffer, DownloadState::Failed);
    job.on_status(PlayStatus::ERR, kBrokenOffText);
    return;
  }
  switch (result.outcome) {
    case download::GetOutcome::Stopped:
      finish(*job.buffer, DownloadState::Failed);
      return;
    case download::GetOutcome::NoAnswer:
      log::stream()->warn("网络流没有应答: {}", result.error);
      finish(*job.buffer, DownloadState::Failed);
      job.on_status(PlayStatus::ERR, kNoAnswerText);
      return;
    case download::GetOutcome::BadStatus:
      log::stream()->warn("网络流应答状态 {}", result.status);
      finish(*job.buffer, DownloadState::Failed);
      job.on_status(PlayStatus::ERR, kRefusedText);
      return;
    case download::GetOutcome::BrokenOff:
      log::stream()->warn("网络流中断: {}", result.error);
      finish(*job.buffer, DownloadState::Failed);
      job.on_status(PlayStatus::ERR, kBrokenOffText);
      return;
    case download::GetOutcome::Complete:
      break;
  }
  std::uint64_t received = 0;
  {
    std::lock_guard lock(job.buffer->mutex);
    received = job.buffer->bytes.size();
  }
  // A body shorter than announced by the page is not the song it asked for.
  if (received < job.total_len) {
    log::stream()->warn("网络流不完整: {} / {} 字节", received, job.total_len);
    finish(*job.buffer, DownloadState::Failed);
    job.on_status(PlayStatus::ERR, kBrokenOffText);
    return;
  }
  finish(*job.buffer, DownloadState::Complete);
  if (!job.stop->load()) write_cache_file(job);
}

}  // namespace

std::uint64_t start_threshold(std::uint64_t size) {
  if (size < 50 * kMiB) return 1 * kMiB;
  if (size < 80 * kMiB) return 2 * kMiB;
  if (size < 100 * kMiB) return 3 * kMiB;
  return 4 * kMiB;
}

NetworkStream::NetworkStream(std::uint64_t total_len, StreamCallbacks callbacks)
    : stop_sender_(std::make_shared<std::atomic<bool>>(false)),
      shared_buffer_(std::make_shared<SharedBuffer>()),
      callbacks_(std::move(callbacks)),
      total_len_(total_len) {
  // Growing by doubling would briefly hold the body twice; pages of the
  // reserved room are only taken as bytes arrive.
  try {
    shared_buffer_->bytes.reserve(static_cast<std::size_t>(std::min(total_len, kMaxReserve)));
  } catch (const std::exception&) {
    // Growth as bytes arrive still works.
  }
}

std::unique_ptr<NetworkStream> NetworkStream::create(const std::string& url, const std::string& cache_path,
                                                     std::uint64_t total_len, StreamCallbacks callbacks,
                                                     core::TaskPool& tasks) {
  std::unique_ptr<NetworkStream> stream(new NetworkStream(total_len, std::move(callbacks)));
  DownloadJob job{url,
                  cache_path,
                  total_len,
                  stream->stop_sender_,
                  stream->shared_buffer_,
                  stream->callbacks_.on_status,
                  stream->callbacks_.on_progress};
  // A transfer blocks its thread for as long as the body takes; it must not
  // hold one of the pool's few threads meanwhile.
  tasks.spawn_blocking([job = std::move(job)] { run_download(job); });
  return stream;
}

NetworkStream::~NetworkStream() { stop_sender_->store(true); }

std::pair<std::uint64_t, DownloadState> NetworkStream::progress() const {
  std::lock_guard lock(shared_buffer_->mutex);
  return {shared_buffer_->bytes.size(), shared_buffer_->state};
}

std::int64_t NetworkStream::read(std::uint8_t* buf, std::size_t len) {
  SharedBuffer& b = *shared_buffer_;
  std::unique_lock lock(b.mutex);
  if (b.read_pos == total_len_) return 0;
  if (b.read_pos >= b.bytes.size()) {
    if (b.state != DownloadState::Running) return 0;
    if (b.read_pos != 0) callbacks_.on_status(PlayStatus::PENDING, std::nullopt);
    // Waits until data comes, the download ends, or the track is no longer wanted.
    while (b.read_pos >= b.bytes.size() && b.state == DownloadState::Running) {
      if (b.data_arrived.wait_for(lock, kReaderRecheck) == std::cv_status::timeout &&
          callbacks_.still_current && !callbacks_.still_current())
        return 0;
    }
    // A failed download has said "ERR" (or is about to, once it lets go of the
    // buffer), which must stay the last word: what arrived before the failure
    // still plays, without "PLAYING".
    if (b.read_pos >= b.bytes.size()) return 0;
    if (b.state != DownloadState::Failed) callbacks_.on_status(PlayStatus::PLAYING, std::nullopt);
  }
  std::uint64_t received = b.bytes.size();
  std::uint64_t start = std::min<std::uint64_t>(b.read_pos, received);
  std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(received - start, len));
  std::copy_n(b.bytes.data() + start, n, buf);
  b.read_pos += n;
  return static_cast<std::int64_t>(n);
}

std::int64_t NetworkStream::seek(std::int64_t offset, int whence) {
  SharedBuffer& b = *shared_buffer_;
  std::lock_guard lock(b.mutex);
  std::int64_t base = 0;
  switch (whence) {
    case SEEK_SET:
      base = 0;
      break;
    case SEEK_CUR:
      base = static_cast<std::int64_t>(b.read_pos);
      break;
    case SEEK_END:
      base = static_cast<std::int64_t>(b.bytes.size());
      break;
    default:
      return -1;
  }
  std::int64_t target = 0;
  if (__builtin_add_overflow(base, offset, &target) || target < 0) return -1;
  b.read_pos = static_cast<std::uint64_t>(target);
  return target;
}

}  // namespace orvalin::player::stream
