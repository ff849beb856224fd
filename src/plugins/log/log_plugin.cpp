// Page records go to the same loggers and file as the host's, under the target
// "webview", with the caller's location before the message.
#include "logging/log.hpp"
#include "plugins/plugins.hpp"

namespace orvalin::plugins {
namespace {

std::string one_line(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

void register_log(shell::PluginRegistry& r, PluginEnv&) {
  r.add_plugin("log");
  r.add_command("log", "log", [](const shell::PluginCall& c) -> nlohmann::ordered_json {
    auto level = spdlog::level::from_str(shell::arg_or<std::string>(c, "level", "info"));
    if (level == spdlog::level::off) level = spdlog::level::info;  // unknown names
    // One record, one line: a page text with line breaks would forge extra records.
    auto message = one_line(shell::arg<std::string>(c, "message"));
    auto location = one_line(shell::arg_or<std::string>(c, "location", ""));
    auto logger = log::get("webview");
    if (location.empty()) {
      logger->log(level, "{}", message);
    } else {
      logger->log(level, "{}: {}", location, message);
    }
    return nullptr;
  });
}

}  // namespace orvalin::plugins
