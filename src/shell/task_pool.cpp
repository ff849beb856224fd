/*
 * Hands work to a shared Asio pool, to timers on that pool, or to detached threads, and runs each
 * function inside the same exception guard.
 */
#include "shell/task_pool.hpp"

#include <memory>
#include <thread>

#include <asio/post.hpp>

#include "logging/log.hpp"

namespace orvalin::shell {
namespace {

void run_guarded(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    log::lib()->error("任务异常结束: {}", e.what());
  } catch (...) {
    log::lib()->error("任务异常结束");
  }
}

}  // namespace

TaskPool::TaskPool(std::size_t threads) : pool_(threads) {}

TaskPool::~TaskPool() {
  // Stopping first leaves queued tasks and pending timers unrun, so the join waits only for those
  // already running.
  pool_.stop();
  pool_.join();
}

void TaskPool::spawn(std::function<void()> fn) {
  asio::post(pool_, [fn = std::move(fn)] { run_guarded(fn); });
}

void TaskPool::spawn_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  auto timer = std::make_shared<asio::steady_timer>(pool_.get_executor(), delay);
  // The handler holds the timer because destroying it would cancel the wait.
  timer->async_wait([timer, fn = std::move(fn)](const std::error_code& ec) {
    if (!ec) run_guarded(fn);
  });
}

void TaskPool::spawn_blocking(std::function<void()> fn) {
  // Neither join nor the destructor waits for this thread, so fn must not rely on objects that may
  // go first.
  std::thread([fn = std::move(fn)] { run_guarded(fn); }).detach();
}

void TaskPool::join() { pool_.join(); }

}  // namespace orvalin::shell
