// A small pool of threads for blocking work (file reads and writes, asset
// decompression, HTTP transfers), so the main thread that runs the window
// never waits on the disk or the network.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace quillo {

class WorkerPool {
 public:
  // Starts up to `threads` threads (1..16). A thread the system refuses to
  // start is done without; with none at all, post() refuses every task.
  // At most `max_queued` tasks wait for a free thread.
  explicit WorkerPool(std::size_t threads = 3,
                      std::size_t max_queued = std::numeric_limits<std::size_t>::max());
  // Same as shutdown().
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // False when the task was not taken: the pool is shut down, has no
  // thread, or its queue is full. The caller then answers the request itself.
  bool post(std::function<void()> task);

  // Finishes every task already posted (a save in flight is never cut
  // short), then joins the threads. Later posts are refused. Idempotent;
  // call from the thread that owns the pool, never from one of its tasks.
  void shutdown();

  std::size_t threads() const { return threads_.size(); }

 private:
  void run();

  const std::size_t max_queued_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace quillo
