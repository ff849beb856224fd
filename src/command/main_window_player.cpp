#include "command/main_window_player.hpp"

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

std::shared_ptr<player::SharedPlayer> make_shared_player(shell::AppHandle& app) {
  auto emitter = std::make_shared<MainWindowEmitter>(app);
  return std::make_shared<player::SharedPlayer>(std::make_unique<player::Player>(emitter, app.tasks()));
}

}  // namespace orvalin::command
