/*
 * Turns events and window calls into JSON lines and keeps a table of window labels, each with a
 * visible flag. Show, focus and close calls for a label that is not in the table write nothing.
 * The table lock is released before a line goes to the LineWriter, which takes its own lock, so
 * slow output never blocks a window query.
 */
#include "headless/console_app.hpp"

namespace orvalin::headless {

ConsoleApp::ConsoleApp(LineWriter& out) : out_(out) {
  windows_.emplace("main", false);
  windows_.emplace("splashscreen", true);
}

// The table is not consulted: an event for a closed or unknown window is still written. "t" counts
// milliseconds since this object was built, on a clock that never runs backwards.
void ConsoleApp::emit_to(std::string_view window, std::string_view event,
                         const nlohmann::ordered_json& payload) {
  auto t = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_);
  out_.write({{"event", event}, {"window", window}, {"payload", payload}, {"t", t.count()}});
}

void ConsoleApp::window_request(std::string_view label, std::string_view request) {
  out_.write({{"window", label}, {"request", request}});
}

bool ConsoleApp::window_exists(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  return windows_.find(label) != windows_.end();
}

bool ConsoleApp::window_is_visible(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  auto it = windows_.find(label);
  return it != windows_.end() && it->second;
}

void ConsoleApp::window_show(std::string_view label) {
  {
    std::lock_guard lock(windows_mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    it->second = true;
  }
  window_request(label, "show");
}

void ConsoleApp::window_focus(std::string_view label) {
  if (window_exists(label)) window_request(label, "focus");
}

void ConsoleApp::window_close(std::string_view label) {
  {
    std::lock_guard lock(windows_mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    // Erasing frees the label, so create_window can use it again afterwards.
    windows_.erase(it);
  }
  window_request(label, "close");
}

void ConsoleApp::create_window(std::string_view url, std::string_view label, std::string_view title) {
  {
    std::lock_guard lock(windows_mutex_);
    if (!windows_.emplace(std::string(label), true).second) return;  // label in use: dropped
  }
  out_.write({{"window", label}, {"request", "create"}, {"url", url}, {"title", title}});
}

}  // namespace orvalin::headless
