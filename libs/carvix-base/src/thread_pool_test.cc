#include "carvix/base/thread_pool.h"

#include <atomic>
#include <chrono>
#include <latch>

#include <gtest/gtest.h>

namespace carvix {
namespace {

// A gate tasks wait at, and a counter the test waits on (with a generous bound so a broken pool
// fails instead of hanging).
class Gate {
 public:
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  void pass() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return open_; });
  }
  void arrive() {
    {
      std::lock_guard lock(mutex_);
      ++arrived_;
    }
    changed_.notify_all();
  }
  bool wait_arrived(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return arrived_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int arrived_ = 0;
};

TEST(ThreadPool, RunsQueuedTasksInOrderBeforeDestructionEnds) {
  std::vector<int> order;
  Gate gate;
  {
    ThreadPool pool("test", 1, 1);
    pool.submit([&] { gate.pass(); });
    for (int i = 0; i < 100; ++i) pool.submit([&order, i] { order.push_back(i); });
    gate.open();
  }
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(ThreadPool, GrowsForBlockedTasksUpToItsBound) {
  Gate gate;
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  {
    ThreadPool pool("test", 1, 3);
    for (int i = 0; i < 5; ++i) {
      pool.submit([&] {
        const int now = ++running;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        gate.arrive();
        gate.pass();
        --running;
      });
    }
    // Three tasks block at once only if the pool added two threads.
    EXPECT_TRUE(gate.wait_arrived(3));
    gate.open();
    EXPECT_TRUE(gate.wait_arrived(5));
  }
  EXPECT_EQ(most.load(), 3);
}

TEST(ThreadPool, TasksMaySubmitMoreWork) {
  std::latch done(2);
  ThreadPool pool("test", 1, 1);
  pool.submit([&] {
    pool.submit([&] { done.count_down(); });
    done.count_down();
  });
  done.wait();
}

TEST(ThreadPool, ProcessPoolsRunTasks) {
  // Outlives the test: the process pools are never joined.
  static std::latch done(2);
  worker_pool().submit([] { done.count_down(); });
  blocking_pool().submit([] { done.count_down(); });
  done.wait();
  EXPECT_EQ(&worker_pool(), &worker_pool());
}

}  // namespace
}  // namespace carvix
