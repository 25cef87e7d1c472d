#pragma once
// How many threads a run may use, and a loop whose iterations share them.
//
// The count is the value of OMP_NUM_THREADS when that holds a positive whole
// number (the convention of scientific programs; of a list such as "4,2" the
// first entry), otherwise the number of processors the process may run on.
// Work is only ever split where every result is computed by the same
// operations in the same order whoever computes it, so no output depends on
// the count.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tal {

int thread_count();
// The count from the text of OMP_NUM_THREADS (nullptr when unset) and the
// number of usable processors; exposed for the tests.
int thread_count(const char* omp_num_threads, int processors);

// Starts up to n threads running `body` and adds them to `threads`; a thread
// the system refuses to create (a limit on the user's processes) ends the
// starting quietly. Returns the number started: the work must get done by
// those, or by the calling thread when none was.
int start_threads(int n, std::vector<std::thread>& threads, const std::function<void()>& body);

// Calls body(begin, end) on consecutive ranges covering [0, n), at most
// `threads` at a time, each range on one thread; returns when all are done.
// Ranges hold at least `grain` iterations (the last may hold fewer).
void parallel_for(int threads, std::size_t n, std::size_t grain,
                  const std::function<void(std::size_t, std::size_t)>& body);

// Runs tasks on `threads` workers, at most `limit` of them waiting or running
// at a time: run() blocks while the limit is reached, which bounds the memory
// the waiting tasks hold. With one thread, or when no worker could be
// started, a task runs at once, in run().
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
