#pragma once
// The host's asynchronous task pool: command handlers and background work run
// here, never on the window thread. Timers share the pool's executor so that a
// waiting task does not hold a thread.
#include <chrono>
#include <functional>
#include <memory>

#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

namespace orvalin::core {

class TaskPool {
 public:
  explicit TaskPool(std::size_t threads = 4, std::size_t waiting_threads = 16);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Runs fn on a pool thread. Exceptions that escape fn are logged and dropped.
  void spawn(std::function<void()> fn);

  // Runs fn on a pool thread after the delay, without occupying a thread meanwhile.
  void spawn_after(std::chrono::milliseconds delay, std::function<void()> fn);

  // Runs fn on the pool for work that waits on the network, a device or the
  // user (a dialog, an HTTP request, a WebDAV call): a separate set of threads,
  // so that such waits never hold up the commands on the main pool.
  void spawn_waiting(std::function<void()> fn);

  // Runs fn on a thread of its own: for work that blocks for the life of the
  // program (a worker waiting on a channel) and must not starve the pool.
  void spawn_blocking(std::function<void()> fn);

  asio::thread_pool::executor_type executor() { return pool_.get_executor(); }

  // Waits for every queued task of the main pool to finish; no new task may be
  // spawned meanwhile.
  void join();

  // For the end of the program: drops queued tasks and waiting timers (a stream
  // that checks its download every half second would keep join() waiting for
  // good) and waits only for the tasks running now.
  void shut_down();

 private:
  asio::thread_pool pool_;
  // Not joined at the end: a wait (a dialog nobody answers, a request of
  // minutes) must not hold up the end of the program. Stopped, then let go.
  std::unique_ptr<asio::thread_pool> waiting_pool_;
};

}  // namespace orvalin::core
