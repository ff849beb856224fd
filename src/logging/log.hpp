#pragma once
// Named loggers shared by both halves of the host. Every line reads
// "[<date>][<time>][<target>][<level>] <message>" and goes to standard output and,
// once the shell has opened it, to the log file.
#include <filesystem>
#include <memory>

#include <spdlog/spdlog.h>

namespace orvalin::log {

inline constexpr const char* kLibTarget = "orvalin_lib";
inline constexpr const char* kPlayerTarget = "orvalin_lib::player";
inline constexpr const char* kStreamTarget = "orvalin_lib::player::stream";

// The logger for a target, created on first use with the shared sinks.
std::shared_ptr<spdlog::logger> get(const char* target);

inline std::shared_ptr<spdlog::logger> lib() { return get(kLibTarget); }
inline std::shared_ptr<spdlog::logger> player() { return get(kPlayerTarget); }
inline std::shared_ptr<spdlog::logger> stream() { return get(kStreamTarget); }

// Adds the log file sink to every logger, present and future. Folders are created.
// Returns false (and logs why) when the file cannot be opened.
bool open_log_file(const std::filesystem::path& file);

// Sends standard-output records to standard error instead (the headless console
// keeps standard output for its JSON lines).
void use_stderr_for_console();

}  // namespace orvalin::log
