#include "headless/console.hpp"

#include <condition_variable>
#include <iostream>
#include <string>

#include "command/dispatcher.hpp"
#include "headless/console_app.hpp"
#include "headless/line_writer.hpp"
#include "logging/log.hpp"
#include "player/shared_player.hpp"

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

}  // namespace

int run_console() {
  log::use_stderr_for_console();
  LineWriter out;
  Pending pending;
  {
    ConsoleApp app(out);
    auto player = player::make_shared_player(app);
    command::Dispatcher dispatcher(app, player);

    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      nlohmann::ordered_json request = nlohmann::ordered_json::parse(line, nullptr, false);
      if (request.is_discarded() || !request.is_object() || !request.contains("cmd") ||
          !request["cmd"].is_string()) {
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
    app.tasks().join();  // the last handlers return after answering
    // The player and the pool go down here, in that order.
  }
  return 0;
}

}  // namespace orvalin::headless
