#include "logging/log.hpp"

#include <mutex>
#include <vector>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace orvalin::log {
namespace {

constexpr const char* kPattern = "[%Y-%m-%d][%H:%M:%S][%n][%l] %v";

struct Sinks {
  std::mutex mutex;
  std::shared_ptr<spdlog::sinks::dist_sink_mt> all = std::make_shared<spdlog::sinks::dist_sink_mt>();
  std::shared_ptr<spdlog::sinks::sink> console;
  bool file_open = false;

  Sinks() {
    console = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    all->add_sink(console);
    all->set_pattern(kPattern);
  }
};

Sinks& sinks() {
  static Sinks s;
  return s;
}

}  // namespace

std::shared_ptr<spdlog::logger> get(const char* target) {
  auto& s = sinks();
  std::lock_guard lock(s.mutex);
  if (auto existing = spdlog::get(target)) return existing;
  auto logger = std::make_shared<spdlog::logger>(target, s.all);
  logger->set_level(spdlog::level::info);
  logger->flush_on(spdlog::level::info);
  logger->set_pattern(kPattern);
  spdlog::register_logger(logger);
  return logger;
}

bool open_log_file(const std::filesystem::path& file) {
  auto& s = sinks();
  std::lock_guard lock(s.mutex);
  if (s.file_open) return true;
  try {
    std::filesystem::create_directories(file.parent_path());
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(file.string());
    sink->set_pattern(kPattern);
    s.all->add_sink(sink);
    s.file_open = true;
    return true;
  } catch (const std::exception& e) {
    fprintf(stderr, "cannot open log file %s: %s\n", file.c_str(), e.what());
    return false;
  }
}

void use_stderr_for_console() {
  auto& s = sinks();
  std::lock_guard lock(s.mutex);
  s.all->remove_sink(s.console);
  s.console = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  s.console->set_pattern(kPattern);
  s.all->add_sink(s.console);
}

}  // namespace orvalin::log
