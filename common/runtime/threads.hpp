#pragma once
// How many threads a run may use, and a loop whose iterations share them.
//
// The count is the value of OMP_NUM_THREADS when that holds a positive whole
// number (the convention of scientific programs; of a list such as "4,2" the
// first entry), otherwise the number of processors the process may run on.
// Work is only ever split where every result is computed by the same
// operations in the same order whoever computes it, so no output depends on
// the count.

#include <atomic>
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


// A team of threads kept for a whole computation of many short steps: run()
// has every member execute body(member) at the same time, the calling thread
// as member 0, and inside the body sync() holds each member until all have
// reached it. Between runs and at a sync the members spin for a moment, then
// sleep. A thread the system refuses to create leaves its share to the
// members started (size() says how many; at least the calling thread).
class Team {
 public:
  using Starter = std::function<int(int, std::vector<std::thread>&, const std::function<void()>&)>;
  explicit Team(int threads);
  // With the function that starts the threads (start_threads; the tests
  // give one that refuses some).
  Team(int threads, const Starter& start);
  ~Team();
  Team(const Team&) = delete;
  Team& operator=(const Team&) = delete;

  int size() const { return size_; }
  // The body must not throw: a member that left would hold the others at
  // their next sync for ever, so an exception ends the program.
  void run(const std::function<void(int member)>& body);
  // Only inside run(): waits until every member has called it as often.
  void sync();

 private:
  void work();

  std::vector<std::thread> workers_;
  std::atomic<int> ready_{0};        // the size, once every worker is started
  int size_ = 1;
  std::atomic<int> next_member_{1};
  std::atomic<int> arrived_{0};
  std::atomic<unsigned> generation_{0};
  std::mutex sleep_mutex_;  // for the members that sleep at a sync
  std::condition_variable wake_;
  const std::function<void(int)>* job_ = nullptr;
  bool closing_ = false;
};

}  // namespace tal
