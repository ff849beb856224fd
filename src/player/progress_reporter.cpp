/*
 * Waits for an engine event, then repeatedly sends the output queue's position to the page until
 * the queue runs empty, a status other than PLAYING arrives or the channel closes.
 */
#include "player/progress_reporter.hpp"

#include "logging/log.hpp"

namespace orvalin::player {
namespace {

// An unknown total is sent as JSON null, so the key is present either way.
nlohmann::ordered_json time_update(const std::optional<std::uint64_t>& total, std::uint64_t current) {
  return {{"total_duration", total ? nlohmann::ordered_json(*total) : nlohmann::ordered_json(nullptr)},
          {"current_duration", current}};
}

// One wait-then-report cycle; false once the channel is closed.
bool report_cycle(EventChannel& events, QueueSlot& slot, EventEmitter& emitter) {
  {
    std::optional<PlayEvent> event = events.recv();
    if (!event) return false;
    log::player()->info("收到播放器事件:{}", describe(*event));
    std::optional<std::uint64_t> total = event->total_duration;

    auto queue = slot.take_for_reading();
    if (!queue || queue->length() == 0) return true;

    for (;;) {
      // Takes at most one waiting event per round: PLAYING only replaces the total and reporting
      // goes on, while another status is consumed here and ends the cycle.
      if (auto next = events.try_recv()) {
        if (next->play_status != PlayStatus::PLAYING) {
          log::player()->info("结束播放器进度上报：{}", describe(*next));
          break;
        }
        total = next->total_duration;
      }
      auto position = static_cast<std::uint64_t>(queue->position().count());
      emitter.emit("ontimeupdate", time_update(total, position));
      if (!events.sleep_unless_closed(kReportPeriod)) return false;
      if (queue->length() == 0) break;
    }
  }
  return true;
}

}  // namespace

void run_progress_reporter(std::shared_ptr<EventChannel> events, std::shared_ptr<QueueSlot> slot,
                           std::shared_ptr<EventEmitter> emitter) {
  for (;;) {
    try {
      // An exception abandons the current cycle but not the thread; reporting resumes with the
      // next event.
      if (!report_cycle(*events, *slot, *emitter)) return;
    } catch (const std::exception& e) {
      log::player()->error("进度上报异常: {}", e.what());
    }
  }
}

}  // namespace orvalin::player
