#include "player/stream/pipeline.hpp"

#include <chrono>
#include <mutex>

#include "audio/decoder.hpp"
#include "core/task_pool.hpp"
#include "logging/log.hpp"
#include "player/stream/network_stream.hpp"

namespace orvalin::player::stream {
namespace {

constexpr auto kReadinessCheck = std::chrono::milliseconds(500);
constexpr std::uint64_t kUnknownTotalMs = 3'660'000;
constexpr const char* kDecodeFailedText = "解码失败";

void emit(EventEmitter& emitter, std::string_view event, const nlohmann::ordered_json& payload) {
  try {
    emitter.emit(event, payload);
  } catch (...) {
    // A page that cannot be reached is not the stream's failure.
  }
}

bool is_current(CurrentAudioId& current, const std::string& audio_id) {
  std::lock_guard lock(current.mutex);
  return current.value == audio_id;
}

StreamCallbacks callbacks_for(const PipelineContext& c) {
  StreamCallbacks cb;
  cb.on_status = [id = c.record.audio_id, current = c.current_audio_id, emitter = c.emitter](
                     PlayStatus status, std::optional<std::string> msg) {
    std::lock_guard lock(current->mutex);
    if (current->value == id) {
      emit(*emitter, "onstatuschange", {{"play_status", to_string(status)}, {"msg", msg.value_or("")}});
    } else {
      log::player()->info("加载源与当前歌曲不匹配,状态无需改变");
    }
  };
  cb.on_progress = [id = c.record.audio_id, current = c.current_audio_id,
                    emitter = c.emitter](float fraction) {
    std::lock_guard lock(current->mutex);
    if (current->value == id) {
      emit(*emitter, "onbuffer", f32_json(fraction));
    } else {
      log::player()->info("加载源与当前歌曲不匹配,无需更新buff进度");
    }
  };
  cb.still_current = [id = c.record.audio_id, current = c.current_audio_id] {
    return is_current(*current, id);
  };
  return cb;
}

struct Pipeline {
  PipelineContext context;
  std::uint64_t threshold = 0;
  std::mutex mutex;
  // Until it goes to the decoder (once), or is dropped because another song is wanted.
  std::unique_ptr<NetworkStream> stream;
};

std::shared_ptr<audio::Source> end_marker(const PipelineContext& c) {
  return std::make_shared<audio::EmptyCallbackSource>([events = c.event_sender, emitter = c.emitter] {
    events->send(PlayEvent{std::nullopt, PlayStatus::STOP});
    emit(*emitter, "onended", "onended");
  });
}

void start_decoding(const std::shared_ptr<Pipeline>& p, std::unique_ptr<NetworkStream> stream) {
  PipelineContext& c = p->context;
  std::string why;
  std::shared_ptr<audio::Source> source = audio::make_decoder(std::move(stream), &why);
  if (!source) {
    log::player()->warn("网络流解码失败: {}", why);
    std::lock_guard lock(c.current_audio_id->mutex);
    if (c.current_audio_id->value == c.record.audio_id)
      emit(*c.emitter, "onstatuschange", {{"play_status", "ERR"}, {"msg", kDecodeFailedText}});
    return;
  }

  std::uint64_t total = kUnknownTotalMs;
  {
    std::lock_guard lock(c.current_audio_id->mutex);
    if (c.current_audio_id->value != c.record.audio_id) {
      log::player()->info("加载源与当前歌曲不匹配");
      return;  // dropping the source drops the stream, which stops its download
    }
    if (auto known = source->total_duration()) {
      total = static_cast<std::uint64_t>(known->count());
    } else if (c.record.refer_duration) {
      total = *c.record.refer_duration * 1000;
    }
    emit(*c.emitter, "onmetadata", {{"total_duration", total}});
    auto queue = c.output_queue->take();
    if (!queue) {
      log::player()->warn("没有音频输出，网络流未能播放");
      return;
    }
    queue->append(std::move(source));
    queue->append(end_marker(c));
  }
  c.event_sender->send(PlayEvent{total, PlayStatus::PLAYING});
  emit(*c.emitter, "onstart", "onstart");
  emit(*c.emitter, "onstatuschange", {{"play_status", "PLAYING"}, {"msg", "success"}});
}

// Probing the format reads the stream and may wait for the network: not on a
// pool thread that commands need.
void hand_to_decoder(const std::shared_ptr<Pipeline>& p, std::unique_ptr<NetworkStream> stream) {
  auto holder = std::make_shared<std::unique_ptr<NetworkStream>>(std::move(stream));
  p->context.tasks->spawn_blocking([p, holder] { start_decoding(p, std::move(*holder)); });
}

// The download says the threshold has arrived (or the whole body): decoding
// starts now instead of at the next readiness check.
void on_ready(const std::weak_ptr<Pipeline>& weak) {
  auto p = weak.lock();
  if (!p || !is_current(*p->context.current_audio_id, p->context.record.audio_id)) return;
  std::unique_ptr<NetworkStream> stream;
  {
    std::lock_guard lock(p->mutex);
    stream = std::move(p->stream);
  }
  if (stream) hand_to_decoder(p, std::move(stream));
}

// The fallback: looks every half second, in case the download's word was missed.
void check_readiness(const std::shared_ptr<Pipeline>& p) {
  std::unique_lock lock(p->mutex);
  if (!p->stream) return;  // handed to the decoder already
  if (!is_current(*p->context.current_audio_id, p->context.record.audio_id)) {
    // Another song (or none) is wanted now: dropping the stream stops its download.
    log::player()->info("加载源与当前歌曲不匹配");
    auto dropped = std::move(p->stream);
    return;
  }
  auto [received, state] = p->stream->progress();
  if (received > p->threshold || state == DownloadState::Complete) {
    // A body no larger than the threshold plays once it is complete.
    auto stream = std::move(p->stream);
    lock.unlock();
    hand_to_decoder(p, std::move(stream));
    return;
  }
  if (state == DownloadState::Failed) {
    // The download has told the page already; nothing more will arrive.
    log::player()->info("网络流下载失败，未开始播放");
    return;
  }
  lock.unlock();
  p->context.tasks->spawn_after(kReadinessCheck, [p] { check_readiness(p); });
}

}  // namespace

void start_pipeline(PipelineContext context) {
  auto p = std::make_shared<Pipeline>();
  p->threshold = start_threshold(context.record.size);
  p->context = std::move(context);
  StreamCallbacks callbacks = callbacks_for(p->context);
  callbacks.ready_after = p->threshold;
  callbacks.on_ready = [weak = std::weak_ptr<Pipeline>(p)] { on_ready(weak); };
  auto stream = NetworkStream::create(p->context.record.url, p->context.record.play_platform,
                                      p->context.record.cache_path, p->context.record.size,
                                      std::move(callbacks), *p->context.tasks);
  {
    std::lock_guard lock(p->mutex);
    p->stream = std::move(stream);
  }
  p->context.tasks->spawn([p] { check_readiness(p); });
}

}  // namespace orvalin::player::stream
