#pragma once
// The program's own commands: one table, one dispatcher. A call that names one
// of them runs as a task on the pool and answers through its responder; any
// other name is left to the caller, which rejects it as not found.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvalin::shell {
class AppHandle;
}
namespace orvalin::player {
class SharedPlayer;  // the one Player behind its mutex
}

namespace orvalin::command {

// Exactly one of the two is called, once, from a pool thread.
struct Responder {
  std::function<void(nlohmann::ordered_json)> resolve;
  std::function<void(nlohmann::ordered_json)> reject;
};

class Dispatcher {
 public:
  Dispatcher(shell::AppHandle& app, std::shared_ptr<player::SharedPlayer> player);

  // True when `name` is one of the program's commands (exact, case-sensitive);
  // its handler then runs as a task and answers through `responder`.
  // False otherwise, and `responder` is not called.
  bool dispatch(std::string_view name, nlohmann::ordered_json args, Responder responder);

 private:
  shell::AppHandle& app_;
  std::shared_ptr<player::SharedPlayer> player_;
};

// The rejection text for a name no one handles: "Command <name> not found".
std::string not_found_text(std::string_view name);

}  // namespace orvalin::command
