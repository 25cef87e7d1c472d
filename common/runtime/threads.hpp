#pragma once
// The threads of a run: how many it may use, and the one context that holds
// them. Every piece of parallel work runs on the context's workers: a loop
// whose iterations share them, a team of members that meet at syncs, the
// ordered writers of large tables and the pipelines of the programs. No other
// code creates a thread.
//
// The count is the value of OMP_NUM_THREADS when that holds a positive whole
// number (the convention of scientific programs; of a list such as "4,2" the
// first entry), otherwise the number of processors the process may run on.
// The plain-loop build runs on one thread: its context has no workers and
// every loop is a plain loop on the calling thread.
//
// Invariants:
// - Work is only ever split where every result is computed by the same
//   operations in the same order whoever computes it, so no output depends on
//   the count, nor on how many workers were free when the work began.
// - A request for workers is served by the idle ones, and by new ones while
//   the context holds fewer than twice its own (work that runs beside a
//   crew kept for a whole phase, as a loop beside the ordered writers, gets
//   workers of its own). It may get fewer than it asked for (none when the
//   system refuses to create threads), and the caller does the share of
//   those it did not get. So nested parallel work never waits for a worker.
// - One rule for waiting (await below): poll for a moment, yield for a
//   moment, then sleep.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/runtime/kernel.hpp"

namespace tal {

// The one function for the count.
int thread_count();
// The count from the text of OMP_NUM_THREADS (nullptr when unset) and the
// number of usable processors; exposed for the tests.
int thread_count(const char* omp_num_threads, int processors);

// Waits until ready() holds: polls it for some microseconds, then yields the
// processor (to a thread still at work when there are more threads than
// processors) for a millisecond or so, and only then sleeps on `wake`. Who
// makes ready() true changes its state, then locks and unlocks `mutex`, then
// notifies `wake`. A mutex and a condition variable rather than an atomic's
// own wait, whose form in some standard libraries (MinGW's) can miss a
// wake-up.
void await(const std::function<bool()>& ready, std::mutex& mutex, std::condition_variable& wake);

class ThreadContext;

// Workers of a context lent to one body: each runs it once. join() waits
// until all have returned and rethrows the first exception a body threw; the
// destructor waits too (and drops the exception).
class Crew {
 public:
  Crew() = default;
  Crew(Crew&&) noexcept = default;
  Crew& operator=(Crew&& other) noexcept;
  ~Crew();

  // The workers lent (0: the caller does all the work).
  int size() const;
  void join();

 private:
  friend class ThreadContext;
  struct State;
  std::shared_ptr<State> state_;
};

// The workers of a run, created once. A context of n threads holds n - 1
// workers, the calling thread being the n-th; fewer when the system refuses
// to create some (a limit on the user's processes or on the address space).
class ThreadContext {
 public:
  explicit ThreadContext(int threads);
  ~ThreadContext();
  ThreadContext(const ThreadContext&) = delete;
  ThreadContext& operator=(const ThreadContext&) = delete;

  // The threads in all, the calling thread's included.
  int size() const { return size_; }

  // Lends up to n idle workers to `body`.
  Crew start(int n, std::function<void()> body);

  // Calls body(begin, end) on consecutive ranges covering [0, n), at most
  // `limit` threads at a time (the calling thread among them), each range on
  // one thread, taken in order by whichever thread is free; returns when all
  // are done. Ranges hold at least `grain` iterations (the last may hold
  // fewer).
  void parallel_for(int limit, std::size_t n, std::size_t grain,
                    const std::function<void(std::size_t, std::size_t)>& body);

  // Calls job(p) for p = 0 to parts - 1 on the threads; returns when all
  // calls have returned.
  void run_parts(std::size_t parts, const std::function<void(std::size_t)>& job);

  // The number of equal shares that work split by shares is cut into: the
  // size, or the number given to split_as_for.
  std::size_t shares() const;
  // Work split by shares is cut as for `threads` threads (0: the size),
  // whatever number of threads then does it: lets a test try the splits of
  // other machines.
  void split_as_for(std::size_t threads) { split_.store(threads); }

 private:
  struct Worker;
  void serve(Worker& w);
  // Adds a worker to the idle ones; false when the system refuses one.
  bool add_worker();

  int size_ = 1;
  std::mutex idle_mutex_;  // for the two below
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<Worker*> idle_;
  std::atomic<std::size_t> split_{0};
};

// The context of this run: created at the first call, from the count and the
// kernel of the build (one thread for the plain loops); later calls return
// it whatever kernel they name. Never destroyed, so that its workers outlive
// every static object that might still use them.
ThreadContext& run_context(Kernel kernel = Kernel::Fast);

// The threads of the run's context that work of the given kernel uses.
inline int run_threads(Kernel kernel) { return kernel == Kernel::Plain ? 1 : run_context(kernel).size(); }

// ThreadContext::parallel_for on the run's context.
inline void parallel_for(int threads, std::size_t n, std::size_t grain,
                         const std::function<void(std::size_t, std::size_t)>& body) {
  run_context().parallel_for(threads, n, grain, body);
}

// f(begin, end) on ranges that cover [0, n), one share each (the run's
// context's shares), each at least `grain` long (except the last).
template <typename F>
void for_shares(std::size_t n, std::size_t grain, F f) {
  if (n == 0) return;
  ThreadContext& context = run_context();
  const std::size_t parts =
      std::min(context.shares(), std::max<std::size_t>(1, n / std::max<std::size_t>(1, grain)));
  if (parts <= 1) {
    f(std::size_t{0}, n);
    return;
  }
  const std::size_t step = (n + parts - 1) / parts;
  context.run_parts((n + step - 1) / step, [&](std::size_t p) { f(p * step, std::min(n, (p + 1) * step)); });
}

// A team of threads kept for a whole computation of many short steps: run()
// has every member execute body(member) at the same time, the calling thread
// as member 0, and inside the body sync() holds each member until all have
// reached it. The members besides the calling thread are workers of a
// context lent for the team's life, at most the context's size in all;
// size() says how many members there are (at least the calling thread).
class Team {
 public:
  explicit Team(int threads);  // on the run's context
  Team(ThreadContext& context, int threads);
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

  std::atomic<int> ready_{0};  // the size, once every worker is lent
  int size_ = 1;
  std::atomic<int> next_member_{1};
  std::atomic<int> arrived_{0};
  std::atomic<unsigned> generation_{0};
  std::mutex sleep_mutex_;  // for the members that sleep at a sync
  std::condition_variable wake_;
  const std::function<void(int)>* job_ = nullptr;
  bool closing_ = false;
  Crew crew_;  // last: joined before the rest goes
};

}  // namespace tal
