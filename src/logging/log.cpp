/*
 * Builds named spdlog loggers that share one distributing sink, so a change to its children
 * reaches the loggers that exist as well as those made later. get() finds or creates a logger,
 * open_log_file() adds the file child and use_stderr_for_console() swaps the console child. All
 * three hold the same mutex.
 */
#include "logging/log.hpp"
#include "logging/startup_moment.hpp"

#include <chrono>
#include <cstdlib>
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

// Taken while the program's statics are set up, before main: the host's own start.
const auto kProcessStart = std::chrono::system_clock::now();

// Read once and kept, so later changes of the variable have no effect. from_str answers off for a
// name it does not know, so an unset, unknown or "off" value ends as info, while "debug" gives
// debug.
spdlog::level::level_enum configured_level() {
  static const spdlog::level::level_enum level = [] {
    const char* name = std::getenv("ORVALIN_LOG_LEVEL");
    auto parsed = name ? spdlog::level::from_str(name) : spdlog::level::off;
    return parsed == spdlog::level::off ? spdlog::level::info : parsed;
  }();
  return level;
}

long long epoch_ms(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

Sinks& sinks() {
  static Sinks s;
  return s;
}

}  // namespace

std::shared_ptr<spdlog::logger> get(const char* target) {
  auto& s = sinks();
  // Held from lookup to registration: without it two first callers could both build the logger,
  // and spdlog throws when a name is registered twice.
  std::lock_guard lock(s.mutex);
  if (auto existing = spdlog::get(target)) return existing;
  auto logger = std::make_shared<spdlog::logger>(target, s.all);
  logger->set_level(configured_level());
  logger->flush_on(spdlog::level::info);
  logger->set_pattern(kPattern);
  spdlog::register_logger(logger);
  return logger;
}

bool open_log_file(const std::filesystem::path& file) {
  auto& s = sinks();
  std::lock_guard lock(s.mutex);
  // A second call returns true without looking at its path; the first file stays. After a failure
  // the flag is still false, so a later call tries again.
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

void startup_moment(std::string_view name) {
  static std::once_flag origin;
  // Other threads wait here until the host line is logged, so it precedes their own moments.
  std::call_once(origin, [] { lib()->debug("start-up host at {}", epoch_ms(kProcessStart)); });
  lib()->debug("start-up {} at {}", name, epoch_ms(std::chrono::system_clock::now()));
}

void use_stderr_for_console() {
  auto& s = sinks();
  std::lock_guard lock(s.mutex);
  s.all->remove_sink(s.console);
  s.console = std::make_shared<spdlog::sinks::stderr_sink_mt>();
  // The distributing sink passes its pattern to the children it has at that time, so one added
  // later needs its own.
  s.console->set_pattern(kPattern);
  s.all->add_sink(s.console);
}

}  // namespace orvalin::log
