/*
 * Drives playback on one output device at a time: it opens the device, fills its queue and reports
 * changes to the page and on the event channel. Both play calls go through pre_play and record the
 * audio id; a file is then decoded and queued here with end_marker behind it, while a stream is
 * handed to the pipeline. Methods copy the queue reference out of its slot and use it without the
 * slot's lock, so a queue may be retired by change_dev while another call still holds it.
 */
#include "player/player.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "audio/decoder.hpp"
#include "audio/devices.hpp"
#include "core/task_pool.hpp"
#include "logging/log.hpp"
#include "player/device/watchdog.hpp"
#include "player/precache_worker.hpp"
#include "player/progress_reporter.hpp"
#include "player/stream/pipeline.hpp"

namespace orvalin::player {
namespace {

PlayerResponse response(PlayStatus status, std::string msg) { return {status, std::move(msg)}; }

// A gain the output can use: NaN is silence, the rest lies within 0 to 1.
float usable_gain(float gain) { return std::isnan(gain) ? 0.0f : std::clamp(gain, 0.0f, 1.0f); }

// Beyond this no track goes (a hundred years); positions past it would
// overflow the output's frame count.
constexpr std::uint64_t kLatestSeekMs = 100ULL * 366 * 24 * 3600 * 1000;

// onstatuschange carries two shapes of payload: this object from paly_or_pause, and a bare status
// word from play_with_file and reset.
nlohmann::ordered_json status_payload(PlayStatus status, const char* msg) {
  return {{"play_status", to_string(status)}, {"msg", msg}};
}

}  // namespace

// The name is stored only once the stream is open, so pre_play and status can take a set name to
// mean an output exists. The reporter and the pre-cache worker start even without a device, since
// change_dev may bring one up later.
Player::Player(std::shared_ptr<EventEmitter> emitter, core::TaskPool& tasks,
               std::optional<std::string> device)
    : emitter_(std::move(emitter)), tasks_(tasks) {
  if (!device) device = audio::default_output_device();
  if (device) {
    device_stream_ = audio::OutputStream::open(*device);
    if (device_stream_) {
      output_queue_->queue = device_stream_->attach_queue();
      device_name_->value = *device;
    } else {
      log::player()->warn("无法打开音频设备 {}", *device);
    }
  } else {
    log::player()->warn("没有默认音频输出设备");
  }

  reporter_ = std::thread(run_progress_reporter, event_sender_, output_queue_, emitter_);
  device::DeviceWatchDog::create([device_name = device_name_, events = event_sender_, emitter = emitter_] {});
  tasks_.spawn_blocking([signal = cache_signal_, jobs = cache_queue_] { run_precache_worker(signal, jobs); });
}

// The event channel closes before the join so that the reporter, which was given it, is not left
// waiting there. Destroying a std::thread that is still joinable would end the program. The queue
// is stopped before the stream it was attached to is released.
Player::~Player() {
  event_sender_->close();
  cache_signal_->close();
  if (reporter_.joinable()) reporter_.join();
  {
    std::unique_lock lock(output_queue_->mutex);
    if (output_queue_->queue) output_queue_->queue->stop();
    output_queue_->queue.reset();
  }
  device_stream_.reset();
}

void Player::emit(std::string_view event, const nlohmann::ordered_json& payload) {
  try {
    emitter_->emit(event, payload);
  } catch (...) {
    // A page that cannot be reached is not the engine's failure.
  }
}

// Queued directly behind a track, so its callback's turn comes after that track. It captures the
// channel and emitter rather than the Player, and therefore catches the emitter's exceptions
// itself instead of using Player::emit.
std::shared_ptr<audio::Source> Player::end_marker() {
  return std::make_shared<audio::EmptyCallbackSource>([events = event_sender_, emitter = emitter_] {
    events->send(PlayEvent{std::nullopt, PlayStatus::STOP});
    try {
      emitter->emit("onended", "onended");
    } catch (...) {
    }
  });
}

// PENDING here means that no device is open, and both play calls turn it into an ERR failure. The
// PENDING that play_with_stream returns is a success.
PlayerResponse Player::pre_play(float volume) {
  std::optional<std::string> name;
  {
    std::lock_guard lock(device_name_->mutex);
    name = device_name_->value;
  }
  if (!name) return response(PlayStatus::PENDING, kNoDevice);
  if (auto queue = output_queue_->take()) queue->set_volume(usable_gain(volume));
  return response(PlayStatus::PLAYING, kSuccess);
}

ActionResult Player::play_with_file(const PlayWithFile& record) {
  PlayerResponse ready = pre_play(record.volume);
  if (ready.play_status == PlayStatus::PENDING)
    return ActionResult::failure(response(PlayStatus::ERR, ready.msg));
  {
    // Set before the file is opened, so current_audio_id() names the new track even when opening
    // or decoding then fails.
    std::lock_guard lock(current_audio_id_->mutex);
    current_audio_id_->value = record.audio_id;
  }

  auto bytes = audio::open_file(record.audio_path);
  if (!bytes) return ActionResult::failure(response(PlayStatus::ERR, kFileNotFound));
  std::string why;
  std::shared_ptr<audio::Source> source = audio::make_decoder(std::move(bytes), &why);
  if (!source) {
    log::player()->warn("解码失败 {}: {}", record.audio_path, why);
    return ActionResult::failure(response(PlayStatus::ERR, kDecodeFailed));
  }

  // Worked out before source is moved into the queue. The decoder's length wins; otherwise
  // refer_duration is converted, 215 seconds becoming 215000. With neither, kUnknownLengthMs is
  // what the page and the channel receive.
  std::uint64_t total = kUnknownLengthMs;
  if (auto known = source->total_duration()) {
    total = static_cast<std::uint64_t>(known->count());
  } else if (record.refer_duration) {
    total = *record.refer_duration * 1000;
  }

  auto queue = output_queue_->take();
  if (!queue) return ActionResult::failure(response(PlayStatus::ERR, kNoDevice));
  queue->append(std::move(source));
  queue->append(end_marker());

  event_sender_->send(PlayEvent{total, PlayStatus::PLAYING});
  emit("onmetadata", {{"total_duration", total}});
  emit("onstart", "onstart");
  emit("onstatuschange", "PLAYING");
  // A fixed run of 101 steps from 0 to 1, not a measurement. With 10 ms of sleep after each, the
  // call returns about a second after the track was queued, so the calling thread is held that
  // long.
  for (int k = 0; k <= 100; ++k) {
    emit("onbuffer", f32_json(static_cast<float>(k) / 100.0f));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ActionResult::success(response(PlayStatus::PLAYING, kSuccess));
}

ActionResult Player::play_with_stream(const PlayWithStream& record) {
  PlayerResponse ready = pre_play(record.volume);
  if (ready.play_status == PlayStatus::PENDING)
    return ActionResult::failure(response(PlayStatus::ERR, ready.msg));
  {
    std::lock_guard lock(current_audio_id_->mutex);
    current_audio_id_->value = record.audio_id;
  }
  stream::start_pipeline({record, current_audio_id_, output_queue_, event_sender_, emitter_, &tasks_});
  return ActionResult::success(response(PlayStatus::PENDING, kSuccess));
}

void Player::paly_or_pause() {
  auto queue = output_queue_->take();
  if (!queue) return;
  if (queue->is_paused()) {
    queue->resume();
    emit("onstatuschange", status_payload(PlayStatus::PLAYING, ""));
  } else {
    queue->pause();
    emit("onstatuschange", status_payload(PlayStatus::PAUSE, ""));
  }
}

void Player::seek(std::uint64_t position_ms) {
  auto queue = output_queue_->take();
  if (!queue) return;
  // Compared while still unsigned, because a value above int64's range would turn negative in the
  // cast below.
  if (position_ms > kLatestSeekMs) {
    log::player()->info("跳转位置超出范围: {} 毫秒", position_ms);
    return;
  }
  if (!queue->try_seek(audio::Millis{static_cast<std::int64_t>(position_ms)}))
    log::player()->info("无法跳转到 {} 毫秒", position_ms);
}

void Player::set_volume(float gain) {
  if (auto queue = output_queue_->take()) queue->set_volume(usable_gain(gain));
}

// Takes the slot's lock inside take() while holding the name's lock. The other methods here hold
// one of the two at a time; code that locked the slot first and then the name could deadlock with
// this.
PlayerResponse Player::status() {
  std::lock_guard lock(device_name_->mutex);
  if (!device_name_->value) return response(PlayStatus::ERR, kNoDevice);
  auto queue = output_queue_->take();
  if (!queue || queue->length() == 0) return response(PlayStatus::STOP, kSuccess);
  if (queue->is_paused()) return response(PlayStatus::PAUSE, kSuccess);
  return response(PlayStatus::PLAYING, kSuccess);
}

ActionResult Player::reset() {
  {
    std::lock_guard lock(current_audio_id_->mutex);
    current_audio_id_->value.reset();
  }
  auto queue = output_queue_->take();
  if (!queue) return ActionResult::failure(response(PlayStatus::ERR, kNoDevice));
  // Only a queue with something in it announces STOP, so resetting an idle player sends the page
  // nothing.
  if (queue->length() > 0) {
    log::player()->info("需要发出结束信号");
    queue->stop();
    emit("onstatuschange", "STOP");
    event_sender_->send(PlayEvent{std::nullopt, PlayStatus::STOP});
  } else {
    log::player()->info("不需要发出结束信号");
  }
  // The same queue serves the next track, and a pause left on it would hold that track back too.
  if (queue->is_paused()) queue->resume();
  // The default response reads STOP with an empty msg.
  return ActionResult::success({});
}

// The newest job goes to the front. It is in the list before the signal is sent, so a worker woken
// by that signal can find it; the signal itself does not carry the job.
void Player::cache_file(CacheEvent job) {
  std::lock_guard lock(cache_queue_->mutex);
  cache_queue_->value.push_front(std::move(job));
  cache_signal_->send(0.0f);
}

std::optional<std::string> Player::cur_device() {
  std::lock_guard lock(device_name_->mutex);
  return device_name_->value;
}

std::vector<std::string> Player::device_list() {
  std::vector<std::string> names;
  for (const auto& d : audio::list_devices())
    if (d.supports_output) names.push_back(d.name);
  return names;
}

// The queue is swapped out under the lock but stopped after it, so others wanting the slot do not
// wait for stop(). Afterwards no name is set, and pre_play and status answer kNoDevice until
// change_dev succeeds.
void Player::tear_down_output() {
  std::shared_ptr<audio::OutputQueue> old;
  {
    std::unique_lock lock(output_queue_->mutex);
    old.swap(output_queue_->queue);
  }
  if (old) old->stop();
  {
    std::lock_guard lock(device_name_->mutex);
    device_name_->value.reset();
  }
  device_stream_.reset();
}

// A name that is not listed still shuts the current output down. If the device is listed but
// cannot be opened, the player is likewise left without an output, as the old one is already gone
// by then.
void Player::change_dev(const std::string& name) {
  bool found = false;
  for (const auto& device : audio::list_devices()) {
    if (device.name == name) {
      found = true;
      break;
    }
  }
  if (!found) {
    log::player()->warn("未找到音频设备 {}", name);
    tear_down_output();
    return;
  }
  if (auto queue = output_queue_->take()) {
    queue->clear();
    event_sender_->send(PlayEvent{std::nullopt, PlayStatus::DESTORY});
  }
  emit("ondevicechange", 0);
  // The old stream lets go of the device before the new one opens it.
  tear_down_output();
  auto stream = audio::OutputStream::open(name);
  if (!stream) {
    log::player()->warn("无法打开音频设备 {}", name);
    return;
  }
  {
    // The queue is in place before the name is set, so a pre_play that sees the new name also
    // finds its queue. Until the final move, the local stream keeps the device open.
    std::unique_lock lock(output_queue_->mutex);
    output_queue_->queue = stream->attach_queue();
  }
  {
    std::lock_guard lock(device_name_->mutex);
    device_name_->value = name;
  }
  device_stream_ = std::move(stream);
}

std::optional<std::string> Player::current_audio_id() {
  std::lock_guard lock(current_audio_id_->mutex);
  return current_audio_id_->value;
}

}  // namespace orvalin::player
