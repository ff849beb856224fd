#pragma once
// Whole JSON lines to standard output, one writer at a time, flushed at once
// so that a reader sees each answer and event as it happens.
#include <cstdio>
#include <mutex>

#include <nlohmann/json.hpp>

namespace orvalin::headless {

class LineWriter {
 public:
  void write(const nlohmann::ordered_json& line) {
    std::string text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }

 private:
  std::mutex mutex_;
};

}  // namespace orvalin::headless
