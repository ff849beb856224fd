#pragma once
// Running work on the window thread from any thread.
#include <functional>
#include <future>
#include <memory>

#include <glib.h>

namespace orvalin::shell {

// Records the calling thread as the window thread.
void mark_window_thread();
bool on_window_thread();

// Runs fn on the window thread: at once when already there, else posted.
void run_on_window_thread(std::function<void()> fn);
// Always posted, even from the window thread.
void post_to_window_thread(std::function<void()> fn);

// Runs fn on the window thread and waits for its result.
template <typename T>
T call_on_window_thread(std::function<T()> fn) {
  if (on_window_thread()) return fn();
  auto task = std::make_shared<std::packaged_task<T()>>(std::move(fn));
  auto result = task->get_future();
  post_to_window_thread([task] { (*task)(); });
  return result.get();
}

}  // namespace orvalin::shell
