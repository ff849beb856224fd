#include "headless/console.hpp"

#include <condition_variable>
#include <iostream>
#include <string>

#include "command/dispatcher.hpp"
#include "command/main_window_player.hpp"
#include "core/bounded_json.hpp"
#include "headless/console_app.hpp"
#include "headless/line_writer.hpp"
#include "logging/log.hpp"

namespace orvalin::headless {
namespace {

// Counts the requests still waiting for their answer.
class Pending {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void done() {
    std::lock_guard lock(mutex_);
    if (--count_ == 0) idle_.notify_all();
  }
  void wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  int count_ = 0;
};

enum class LineRead { Line, TooLong, End };

// One line of standard input, at most `max` bytes kept: a longer line is read to
// its end and dropped, so a runaway request costs no memory.
LineRead read_line(std::istream& in, std::string& line, std::size_t max) {
  line.clear();
  bool too_long = false, any = false;
  std::streambuf* buf = in.rdbuf();
  for (;;) {
    int c = buf->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      if (!any) return LineRead::End;
      break;
    }
    any = true;
    if (c == '\n') break;
    if (line.size() < max)
      line.push_back(static_cast<char>(c));
    else
      too_long = true;
  }
  return too_long ? LineRead::TooLong : LineRead::Line;
}

}  // namespace

int run_console() {
  log::use_stderr_for_console();
  LineWriter out;
  Pending pending;
  {
    ConsoleApp app(out);
    auto player = command::make_shared_player(app);
    command::Dispatcher dispatcher(app, player);

    const core::JsonLimits limits;
    std::string line;
    for (LineRead got; (got = read_line(std::cin, line, limits.max_bytes)) != LineRead::End;) {
      if (got == LineRead::Line && line.find_first_not_of(" \t\r") == std::string::npos) continue;
      nlohmann::ordered_json request;
      if (got == LineRead::Line) request = core::parse_json(line, limits).value_or(nullptr);
      if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
        out.write({{"id", request.is_object() && request.contains("id") ? request["id"] : nullptr},
                   {"ok", false},
                   {"error", "invalid request: expected {\"id\", \"cmd\", \"args\"}"}});
        continue;
      }
      nlohmann::ordered_json id = request.value("id", nlohmann::ordered_json(nullptr));
      std::string cmd = request["cmd"].get<std::string>();
      nlohmann::ordered_json args = request.value("args", nlohmann::ordered_json(nullptr));

      pending.add();
      command::Responder responder{[&out, &pending, id](nlohmann::ordered_json value) {
                                     out.write({{"id", id}, {"ok", true}, {"value", std::move(value)}});
                                     pending.done();
                                   },
                                   [&out, &pending, id](nlohmann::ordered_json error) {
                                     out.write({{"id", id}, {"ok", false}, {"error", std::move(error)}});
                                     pending.done();
                                   }};
      if (!dispatcher.dispatch(cmd, std::move(args), responder))
        responder.reject(command::not_found_text(cmd));
    }
    pending.wait_idle();
    // The last handlers return after answering; background work (a download
    // still trickling in) is not waited for.
    app.tasks().shut_down();
    // The player and the pool go down here, in that order.
  }
  return 0;
}

}  // namespace orvalin::headless
