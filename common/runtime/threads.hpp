#pragma once
// Worker threads for independent pieces of work. The number of threads is
// OMP_NUM_THREADS when it is set to a positive number, the convention of
// scientific programs, and otherwise every processor the process may use.
// Callers keep every result in its own place and combine them in a fixed
// order, so no output depends on the number of threads.

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tal {

int thread_count();

// Runs tasks on `threads` workers, at most `limit` of them waiting or running
// at a time: run() blocks while the limit is reached, which bounds the memory
// the waiting tasks hold. With one thread a task runs at once, in run().
class TaskPool {
 public:
  TaskPool(int threads, int limit);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void run(std::function<void()> task);
  // Waits for every task; rethrows the first exception a task threw.
  void wait();

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  int limit_;
  int pending_ = 0;  // waiting or running
  bool closing_ = false;
  std::exception_ptr error_;
};

}  // namespace tal
