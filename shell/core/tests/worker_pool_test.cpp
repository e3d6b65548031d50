/*
 * Tests WorkerPool's shutdown and its bounded queue. In the first test, shutdown returns only
 * after all 20 accepted tasks have run, later posts return false, and a second shutdown changes
 * nothing. In the second test, a one-thread pool built with a second argument of 2 accepts two
 * tasks while its thread is busy and refuses the third.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "quillo/worker_pool.h"

namespace quillo {
namespace {

TEST(WorkerPool, ShutdownFinishesWhatWasPostedThenRefusesMore) {
  std::atomic<int> done{0};
  WorkerPool pool(2);
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(pool.post([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      ++done;
    }));
  pool.shutdown();
  EXPECT_EQ(done, 20);
  EXPECT_FALSE(pool.post([&] { ++done; }));
  pool.shutdown();  // again: nothing happens
  EXPECT_EQ(done, 20);
}

TEST(WorkerPool, AFullQueueRefusesInsteadOfGrowing) {
  WorkerPool pool(1, 2);
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::promise<void> started;
  ASSERT_TRUE(pool.post([&] {
    started.set_value();
    gate.wait();
  }));
  // Waiting here ensures the first task has left the queue and holds the only thread, so the next
  // posts can only wait in the queue.
  started.get_future().wait();  // the one thread is busy
  EXPECT_TRUE(pool.post([] {}));
  EXPECT_TRUE(pool.post([] {}));
  EXPECT_FALSE(pool.post([] {}));
  release.set_value();
  pool.shutdown();  // before the gate it waits on goes away
}

}  // namespace
}  // namespace quillo
