#include "carvix/base/thread_pool.h"

#include <pthread.h>

#include <algorithm>

namespace carvix {

ThreadPool::ThreadPool(std::string name, std::size_t min_threads, std::size_t max_threads)
    : name_(std::move(name)), max_threads_(std::max({min_threads, max_threads, std::size_t{1}})) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < min_threads; ++i) threads_.emplace_back([this] { worker_loop(); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  // No thread is added once stopping_ is set, so threads_ is stable here.
  for (auto& thread : threads_) thread.join();
}

void ThreadPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.push_back(std::move(task));
    if (queue_.size() > idle_ && threads_.size() < max_threads_) {
      try {
        threads_.emplace_back([this] { worker_loop(); });
      } catch (const std::system_error&) {
        // Out of threads: the task waits for a running one, unless there is none at all.
        if (threads_.empty()) throw;
      }
    }
  }
  ready_.notify_one();
}

void ThreadPool::worker_loop() {
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  std::unique_lock lock(mutex_);
  for (;;) {
    while (queue_.empty() && !stopping_) {
      ++idle_;
      ready_.wait(lock);
      --idle_;
    }
    if (queue_.empty()) return;
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    // Destroyed outside the lock: a task's captures may submit or take locks of their own.
    task = nullptr;
    lock.lock();
  }
}

// The process pools are never destroyed: blocking tasks (pty reads) may never return, and joining
// them at exit would keep the process alive.
ThreadPool& worker_pool() {
  static ThreadPool* pool = [] {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return new ThreadPool("carvix-worker", cores, cores);
  }();
  return *pool;
}

ThreadPool& blocking_pool() {
  static ThreadPool* pool = new ThreadPool("carvix-blocking", 4, 512);
  return *pool;
}

}  // namespace carvix
