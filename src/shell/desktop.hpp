#pragma once
// What the plugins need from the desktop: windows, dialogs, menus,
// notifications, the system's URL handler and the end of the program. Every
// call may come from any thread; the GTK implementation runs it on the window
// thread and, where there is an answer, waits for it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvalin::shell {

class Desktop {
 public:
  virtual ~Desktop() = default;

  virtual void emit_all(std::string_view event, const nlohmann::ordered_json& payload) = 0;
  virtual void emit_to(std::string_view window, std::string_view event,
                       const nlohmann::ordered_json& payload) = 0;

  // op: "show", "hide", "close", "set_focus", "minimize", "toggle_maximize", "start_dragging".
  // False when there is no such window.
  virtual bool window_op(std::string_view label, std::string_view op) = 0;
  virtual bool window_is_visible(std::string_view label) = 0;

  virtual void message_dialog(std::string_view window, const std::string& title, const std::string& message,
                              const std::string& kind, const std::string& ok_label) = 0;
  virtual bool ask_dialog(std::string_view window, const std::string& title, const std::string& message,
                          const std::string& kind, const std::string& ok_label,
                          const std::string& cancel_label) = 0;
  // Chosen paths; empty when dismissed.
  virtual std::vector<std::string> open_dialog(std::string_view window, const std::string& title,
                                               bool directory, bool multiple) = 0;
  // The chosen item's id; nullopt when dismissed.
  virtual std::optional<std::string> popup_menu(std::string_view window,
                                                const nlohmann::ordered_json& items) = 0;

  // False when no notification could be shown.
  virtual bool notify(const std::string& title, const std::string& body) = 0;
  // Throws std::runtime_error when no handler takes the URI.
  virtual void open_uri(const std::string& uri) = 0;

  virtual void exit(int code) = 0;
  virtual void restart() = 0;
};

}  // namespace orvalin::shell
