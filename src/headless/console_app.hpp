#pragma once
// The application handle of the console: events and window requests become
// JSON lines on standard output; windows are a small table of labels.
#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "core/task_pool.hpp"
#include "headless/line_writer.hpp"
#include "shell/app_handle.hpp"

namespace orvalin::headless {

class ConsoleApp final : public shell::AppHandle {
 public:
  explicit ConsoleApp(LineWriter& out);

  void emit_to(std::string_view window, std::string_view event,
               const nlohmann::ordered_json& payload) override;
  bool window_exists(std::string_view label) override;
  bool window_is_visible(std::string_view label) override;
  void window_show(std::string_view label) override;
  void window_focus(std::string_view label) override;
  void window_close(std::string_view label) override;
  void create_window(std::string_view url, std::string_view label, std::string_view title) override;
  core::TaskPool& tasks() override { return tasks_; }

 private:
  void window_request(std::string_view label, std::string_view request);

  LineWriter& out_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::mutex windows_mutex_;
  std::map<std::string, bool, std::less<>> windows_;  // label -> visible, as the app starts them
  core::TaskPool tasks_;
};

}  // namespace orvalin::headless
