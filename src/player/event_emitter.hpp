#pragma once
// Where the engine's named events go: the page's window "main" in the app,
// standard output in the headless console, a recorder in tests.
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvalin::player {

class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  // Must not throw; a failed emission is dropped.
  virtual void emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;
};

}  // namespace orvalin::player
