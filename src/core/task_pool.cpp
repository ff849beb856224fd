#include "core/task_pool.hpp"

#include <memory>
#include <mutex>
#include <vector>
#include <thread>

#include <asio/post.hpp>

#include "logging/log.hpp"

namespace orvalin::core {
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

// A stopped pool whose threads may still be finishing a task: kept reachable
// for the rest of the process instead of being joined.
void let_go(std::unique_ptr<asio::thread_pool> pool) {
  static std::mutex mutex;
  static auto* kept = new std::vector<std::unique_ptr<asio::thread_pool>>();
  std::lock_guard lock(mutex);
  kept->push_back(std::move(pool));
}

}  // namespace

TaskPool::TaskPool(std::size_t threads, std::size_t waiting_threads)
    : pool_(threads), waiting_pool_(std::make_unique<asio::thread_pool>(waiting_threads)) {}

TaskPool::~TaskPool() {
  pool_.stop();
  pool_.join();
  waiting_pool_->stop();
  // Its threads end once their current task returns; nobody waits for them.
  let_go(std::move(waiting_pool_));
}

void TaskPool::spawn(std::function<void()> fn) {
  asio::post(pool_, [fn = std::move(fn)] { run_guarded(fn); });
}

void TaskPool::spawn_after(std::chrono::milliseconds delay, std::function<void()> fn) {
  auto timer = std::make_shared<asio::steady_timer>(pool_.get_executor(), delay);
  timer->async_wait([timer, fn = std::move(fn)](const std::error_code& ec) {
    if (!ec) run_guarded(fn);
  });
}

void TaskPool::spawn_waiting(std::function<void()> fn) {
  asio::post(*waiting_pool_, [fn = std::move(fn)] { run_guarded(fn); });
}

void TaskPool::spawn_blocking(std::function<void()> fn) {
  std::thread([fn = std::move(fn)] { run_guarded(fn); }).detach();
}

void TaskPool::join() { pool_.join(); }

void TaskPool::shut_down() {
  pool_.stop();
  pool_.join();
  // Waits that are still open (a request without an answer yet) are not waited for.
  waiting_pool_->stop();
}

}  // namespace orvalin::core
