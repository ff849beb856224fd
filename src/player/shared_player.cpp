/*
 * Builds the program's player around an emitter that delivers its events to the window labelled
 * "main".
 */
#include "player/shared_player.hpp"

#include "shell/app_handle.hpp"

namespace orvalin::player {
namespace {

class MainWindowEmitter final : public EventEmitter {
 public:
  explicit MainWindowEmitter(shell::AppHandle& app) : app_(app) {}
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    // Delivery failures end here and never reach the engine code that emits.
    try {
      app_.emit_to("main", event, payload);
    } catch (...) {
    }
  }

 private:
  // Not owned: the app must outlive this emitter.
  shell::AppHandle& app_;
};

}  // namespace

std::shared_ptr<SharedPlayer> make_shared_player(shell::AppHandle& app) {
  auto emitter = std::make_shared<MainWindowEmitter>(app);
  return std::make_shared<SharedPlayer>(std::make_unique<Player>(emitter, app.tasks()));
}

}  // namespace orvalin::player
