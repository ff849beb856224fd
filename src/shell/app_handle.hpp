#pragma once
// What the host's services need from the application: events to a window's page
// and window requests by label. The desktop shell implements it over GTK; the
// headless console implements it over standard output.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvalin::core {
class TaskPool;
}

namespace orvalin::shell {

using core::TaskPool;

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends a named event with a JSON payload to the page of one window.
  // Fails silently when the window does not exist.
  virtual void emit_to(std::string_view window, std::string_view event,
                       const nlohmann::ordered_json& payload) = 0;

  // Window requests, all addressed by label and posted to the window thread.
  // is_visible waits for the answer; false when there is no such window.
  virtual bool window_exists(std::string_view label) = 0;
  virtual bool window_is_visible(std::string_view label) = 0;
  virtual void window_show(std::string_view label) = 0;
  virtual void window_focus(std::string_view label) = 0;
  virtual void window_close(std::string_view label) = 0;
  // Opens a web-view window on a page of the bundle; errors (such as a label in use) are dropped.
  virtual void create_window(std::string_view url, std::string_view label, std::string_view title) = 0;

  virtual TaskPool& tasks() = 0;
};

}  // namespace orvalin::shell
