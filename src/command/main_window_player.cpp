/*
 * Builds the shared Player and wires its events to the main window. The Player is made either on
 * the spot or by a pool task that delivers it through a promise, whose future the SharedPlayer
 * holds from the start.
 */
#include "command/main_window_player.hpp"

#include <exception>
#include <future>
#include <utility>

#include "core/task_pool.hpp"
#include "logging/startup_moment.hpp"

namespace orvalin::command {
namespace {

// The engine's events go to the page of window "main".
class MainWindowEmitter final : public player::EventEmitter {
 public:
  explicit MainWindowEmitter(shell::AppHandle& app) : app_(app) {}
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    try {
      app_.emit_to("main", event, payload);
    } catch (...) {
    }
  }

 private:
  shell::AppHandle& app_;
};

}  // namespace

std::shared_ptr<player::SharedPlayer> make_shared_player(shell::AppHandle& app, Making where) {
  auto emitter = std::make_shared<MainWindowEmitter>(app);
  if (where == Making::here)
    return std::make_shared<player::SharedPlayer>(std::make_unique<player::Player>(emitter, app.tasks()));
  // std::promise can only be moved; holding it by shared_ptr keeps the task's lambda copyable.
  auto promise = std::make_shared<std::promise<std::unique_ptr<player::Player>>>();
  auto shared = std::make_shared<player::SharedPlayer>(promise->get_future());
  app.tasks().spawn_waiting([promise, emitter, &tasks = app.tasks()] {
    try {
      promise->set_value(std::make_unique<player::Player>(emitter, tasks));
    } catch (...) {
      // Hands a failed construction to whoever takes the future, instead of a broken promise that
      // hides the cause.
      promise->set_exception(std::current_exception());
    }
    log::startup_moment("player made");
  });
  return shared;
}

}  // namespace orvalin::command
