#include "player/stream/network_stream.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "core/task_pool.hpp"
#include "download/http_get.hpp"
#include "logging/log.hpp"

namespace orvalin::player::stream {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

struct DownloadJob {
  std::string url;
  download::GetHeaders headers;
  std::uint64_t total_len;
  std::shared_ptr<std::atomic<bool>> stop;
  std::shared_ptr<SharedBody> body;
  StatusReport on_status;
  ProgressReport on_progress;
  std::function<void()> on_ready;
  std::uint64_t ready_after;
};

// How often a waiting reader looks whether its track is still wanted.
constexpr auto kReaderRecheck = std::chrono::milliseconds(200);

void finish(SharedBody& body, DownloadState state) {
  {
    std::lock_guard lock(body.mutex);
    body.state = state;
  }
  // Every waiting reader must learn that no more data is coming.
  body.data_arrived.notify_all();
}

void run_download(const DownloadJob& job) {
  SharedBody& body = *job.body;
  // One logger for the whole download: AddressSanitizer reported the temporary
  // logger of a log line inside the switch below as used after its scope.
  const auto logger = log::stream();
  if (!body.file.ok()) {
    logger->warn("网络流无法写入临时文件");
    finish(body, DownloadState::Failed);
    job.on_status(PlayStatus::ERR, kBrokenOffText);
    return;
  }
  bool ready_told = false;
  auto tell_ready = [&] {
    if (ready_told || !job.on_ready) return;
    ready_told = true;
    job.on_ready();
  };

  download::GetHandlers handlers;
  handlers.should_stop = [&] { return job.stop->load(); };
  bool oversized = false;
  bool unwritable = false;
  std::uint64_t received = 0;
  handlers.on_block = [&](std::span<const std::uint8_t> block) {
    if (job.stop->load()) return false;
    // The page announced the size: a body that goes past it is not that file,
    // and taking it would let a server fill the disk without bound.
    if (job.total_len > 0 && received + block.size() > job.total_len) {
      oversized = true;
      return false;
    }
    // Only this thread writes; the reader sees the bytes once `received` says so.
    if (!body.file.append(block)) {
      unwritable = true;
      return false;
    }
    received += block.size();
    {
      std::lock_guard lock(body.mutex);
      body.received = received;
    }
    body.data_arrived.notify_one();
    float fraction =
        job.total_len == 0
            ? 1.0f
            : static_cast<float>(static_cast<double>(received) / static_cast<double>(job.total_len));
    job.on_progress(fraction);
    if (received > job.ready_after) tell_ready();
    return true;
  };
  download::GetResult result = download::http_get(job.url, handlers, job.headers);

  if (oversized || unwritable) {
    if (oversized) logger->warn("网络流超出声明的大小 {} 字节，已中止", job.total_len);
    if (unwritable) logger->warn("网络流写入临时文件失败，已中止");
    finish(body, DownloadState::Failed);
    job.on_status(PlayStatus::ERR, kBrokenOffText);
    return;
  }
  switch (result.outcome) {
    case download::GetOutcome::Stopped:
      finish(body, DownloadState::Failed);
      return;
    case download::GetOutcome::NoAnswer:
      logger->warn("网络流没有应答: {}", result.error);
      finish(body, DownloadState::Failed);
      job.on_status(PlayStatus::ERR, kNoAnswerText);
      return;
    case download::GetOutcome::BadStatus:
      logger->warn("网络流应答状态 {}", result.status);
      finish(body, DownloadState::Failed);
      job.on_status(PlayStatus::ERR, kRefusedText);
      return;
    case download::GetOutcome::BrokenOff:
      logger->warn("网络流中断: {}", result.error);
      finish(body, DownloadState::Failed);
      job.on_status(PlayStatus::ERR, kBrokenOffText);
      return;
    case download::GetOutcome::Complete:
      break;
  }
  // A body shorter than announced by the page is not the song it asked for.
  if (received < job.total_len) {
    logger->warn("网络流不完整: {} / {} 字节", received, job.total_len);
    finish(body, DownloadState::Failed);
    job.on_status(PlayStatus::ERR, kBrokenOffText);
    return;
  }
  finish(body, DownloadState::Complete);
  tell_ready();
  // A body that could not be placed is not cached: playback goes on regardless.
  if (!job.stop->load() && body.file.commit()) logger->info("当前歌曲缓存完毕");
}

}  // namespace

std::uint64_t start_threshold(std::uint64_t size) {
  if (size < 50 * kMiB) return 1 * kMiB;
  if (size < 80 * kMiB) return 2 * kMiB;
  if (size < 100 * kMiB) return 3 * kMiB;
  return 4 * kMiB;
}

NetworkStream::NetworkStream(const std::string& cache_path, std::uint64_t total_len,
                             StreamCallbacks callbacks)
    : stop_sender_(std::make_shared<std::atomic<bool>>(false)),
      body_(std::make_shared<SharedBody>(cache_path)),
      callbacks_(std::move(callbacks)),
      total_len_(total_len) {}

std::unique_ptr<NetworkStream> NetworkStream::create(const std::string& url, PlayPlatform platform,
                                                     const std::string& cache_path, std::uint64_t total_len,
                                                     StreamCallbacks callbacks, core::TaskPool& tasks) {
  std::unique_ptr<NetworkStream> stream(new NetworkStream(cache_path, total_len, std::move(callbacks)));
  DownloadJob job{url,
                  download_headers(platform),
                  total_len,
                  stream->stop_sender_,
                  stream->body_,
                  stream->callbacks_.on_status,
                  stream->callbacks_.on_progress,
                  stream->callbacks_.on_ready,
                  stream->callbacks_.ready_after};
  // A transfer blocks its thread for as long as the body takes; it must not
  // hold one of the pool's few threads meanwhile.
  tasks.spawn_blocking([job = std::move(job)] { run_download(job); });
  return stream;
}

NetworkStream::~NetworkStream() {
  stop_sender_->store(true);
  // The song is no longer wanted: a download finishing right now must not cache it.
  body_->file.discard();
}

std::pair<std::uint64_t, DownloadState> NetworkStream::progress() const {
  std::lock_guard lock(body_->mutex);
  return {body_->received, body_->state};
}

std::optional<std::int64_t> NetworkStream::arriving_size() const {
  std::lock_guard lock(body_->mutex);
  if (total_len_ == 0 || body_->state != DownloadState::Running || body_->received >= total_len_)
    return std::nullopt;
  return static_cast<std::int64_t>(total_len_);
}

std::int64_t NetworkStream::read(std::uint8_t* buf, std::size_t len) {
  SharedBody& b = *body_;
  std::unique_lock lock(b.mutex);
  if (b.read_pos == total_len_) return 0;
  if (b.read_pos >= b.received) {
    if (b.state != DownloadState::Running) return 0;
    if (b.read_pos != 0) callbacks_.on_status(PlayStatus::PENDING, std::nullopt);
    // Waits until data comes, the download ends, or the track is no longer wanted.
    while (b.read_pos >= b.received && b.state == DownloadState::Running) {
      if (b.data_arrived.wait_for(lock, kReaderRecheck) == std::cv_status::timeout &&
          callbacks_.still_current && !callbacks_.still_current())
        return 0;
    }
    // A failed download has said "ERR" (or is about to), which must stay the
    // last word: what arrived before the failure still plays, without "PLAYING".
    if (b.read_pos >= b.received) return 0;
    if (b.state != DownloadState::Failed) callbacks_.on_status(PlayStatus::PLAYING, std::nullopt);
  }
  std::uint64_t start = b.read_pos;
  std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(b.received - start, len));
  // Only this reader moves the position; the bytes below `received` never change.
  lock.unlock();
  std::int64_t got = b.file.read_at(start, buf, n);
  if (got < 0) return -1;
  lock.lock();
  b.read_pos = start + static_cast<std::uint64_t>(got);
  return got;
}

std::int64_t NetworkStream::seek(std::int64_t offset, int whence) {
  SharedBody& b = *body_;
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
      base = static_cast<std::int64_t>(b.received);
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
