#pragma once
// The host's asynchronous task pool: command handlers and background work run
// here, never on the window thread. Timers share the pool's executor so that a
// waiting task does not hold a thread.
#include <chrono>
#include <functional>

#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

namespace orvalin::shell {

class TaskPool {
 public:
  explicit TaskPool(std::size_t threads = 4);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Runs fn on a pool thread. Exceptions that escape fn are logged and dropped.
  void spawn(std::function<void()> fn);

  // Runs fn on a pool thread after the delay, without occupying a thread meanwhile.
  void spawn_after(std::chrono::milliseconds delay, std::function<void()> fn);

  // Runs fn on a thread of its own: for work that blocks for the life of the
  // program (a worker waiting on a channel) and must not starve the pool.
  void spawn_blocking(std::function<void()> fn);

  asio::thread_pool::executor_type executor() { return pool_.get_executor(); }

  // Waits for every queued task to finish; no new task may be spawned meanwhile.
  void join();

 private:
  asio::thread_pool pool_;
};

}  // namespace orvalin::shell
