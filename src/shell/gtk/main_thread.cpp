/*
 * Hands closures to the window thread as one-shot GLib sources; mark_window_thread has to run on
 * that thread first, since the id it records decides between a direct call and a post.
 */
#include "shell/gtk/main_thread.hpp"

#include <thread>

namespace orvalin::shell {
namespace {

std::thread::id window_thread_id;

gboolean run_posted(gpointer data) {
  // Takes back the heap copy made by post_to_window_thread, so it is freed on return.
  std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(data));
  (*fn)();
  return G_SOURCE_REMOVE;
}

}  // namespace

void mark_window_thread() { window_thread_id = std::this_thread::get_id(); }
bool on_window_thread() { return std::this_thread::get_id() == window_thread_id; }

void post_to_window_thread(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, heap, nullptr);
}

void run_on_window_thread(std::function<void()> fn) {
  if (on_window_thread()) {
    fn();
  } else {
    post_to_window_thread(std::move(fn));
  }
}

}  // namespace orvalin::shell
