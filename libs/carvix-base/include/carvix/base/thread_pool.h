// The two pools commands run on: a fixed worker pool (one thread per core) for command tasks and a
// blocking pool that grows on demand up to a bound for long blocking work (pty reads, child
// processes, sockets). submit() never blocks the caller; tasks run in submission order per pool
// as threads become free. Destruction stops accepting work and joins after running queued tasks.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace carvix {

class ThreadPool {
 public:
  // min_threads start at once; up to max_threads (at least 1) are added while tasks wait for a free
  // thread. Tasks submitted while the pool is being destroyed are dropped.
  ThreadPool(std::string name, std::size_t min_threads, std::size_t max_threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void submit(std::function<void()> task);

 private:
  void worker_loop();

  std::string name_;
  std::size_t max_threads_;
  std::mutex mutex_;  // guards everything below
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

// Process-wide pools, created on first use and never destroyed (blocking tasks may never return,
// so they are not joined at exit).
ThreadPool& worker_pool();    // hardware_concurrency threads
ThreadPool& blocking_pool();  // 4 threads, grows to 512

}  // namespace carvix
