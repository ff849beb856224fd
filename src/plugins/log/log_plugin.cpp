// Page records go to the same loggers and file as the host's, under the target
// "webview", with the caller's location before the message.
#include "logging/log.hpp"
#include "plugins/plugins.hpp"

#include <string>
#include <vector>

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

void write_record(const std::string& level_name, const std::string& text, const std::string& where) {
  auto level = spdlog::level::from_str(level_name);
  if (level == spdlog::level::off) level = spdlog::level::info;  // unknown names
  // One record, one line: a page text with line breaks would forge extra records.
  auto message = one_line(text);
  auto location = one_line(where);
  auto logger = log::get("webview");
  if (location.empty()) {
    logger->log(level, "{}", message);
  } else {
    logger->log(level, "{}: {}", location, message);
  }
}

struct LogRecord {
  std::string level = "info";
  std::string message;
  std::string location;
};

void from_json(const nlohmann::ordered_json& j, LogRecord& r) {
  r.level = j.value("level", std::string("info"));
  j.at("message").get_to(r.message);
  r.location = j.value("location", std::string());
}

}  // namespace

void register_log(shell::PluginRegistry& r, PluginEnv&) {
  r.add_plugin("log");
  r.add_command("log", "log", [](const shell::PluginCall& c) -> nlohmann::ordered_json {
    write_record(shell::arg_or<std::string>(c, "level", "info"), shell::arg<std::string>(c, "message"),
                 shell::arg_or<std::string>(c, "location", ""));
    return nullptr;
  });
  // Many records in one call, in order: a page that logs a line per song of a
  // library scan would otherwise pay a round trip for each.
  r.add_command("log", "log_batch", [](const shell::PluginCall& c) -> nlohmann::ordered_json {
    for (const auto& record : shell::arg<std::vector<LogRecord>>(c, "records"))
      write_record(record.level, record.message, record.location);
    return nullptr;
  });
}

}  // namespace orvalin::plugins
