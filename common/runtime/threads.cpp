#include "common/runtime/threads.hpp"

#ifndef _WIN32
#include <pthread.h>
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "common/runtime/memory.hpp"

namespace tal {

namespace {

int usable_processors() {
#ifndef _WIN32
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
#endif
  const unsigned hw = std::thread::hardware_concurrency();
  return hw > 0 ? static_cast<int>(hw) : 1;
}

// More threads than this are never started, whatever the environment says.
constexpr int kMaxThreads = 1024;

// A team member at a sync polls for some microseconds, then yields its
// processor (to a member still at work when there are more members than
// processors) for a millisecond or so, and only then sleeps: waking a
// sleeper costs more than most steps of a computation. The polls are plain
// loads: a pause instruction in a long loop lets a virtual machine's host
// take the processor away.
constexpr int kPolls = 2000;
constexpr int kSpins = 4000;

}  // namespace

int thread_count(const char* omp_num_threads, int processors) {
  if (omp_num_threads != nullptr) {
    const char* p = omp_num_threads;
    const char* end = p + std::strlen(p);
    while (p < end && *p == ' ') ++p;
    int n = 0;
    auto r = std::from_chars(p, end, n);
    const char* q = r.ptr;
    while (q < end && *q == ' ') ++q;
    if (r.ec == std::errc() && n > 0 && (q == end || *q == ',')) return std::min(n, kMaxThreads);
  }
  return std::clamp(processors, 1, kMaxThreads);
}

int thread_count() { return thread_count(std::getenv("OMP_NUM_THREADS"), usable_processors()); }

namespace {

// The address space that a new thread's stack takes.
double stack_bytes() {
  std::size_t size = std::size_t{8} << 20;
#if !defined(_WIN32) && defined(__GLIBC__)
  pthread_attr_t attr;
  if (pthread_getattr_default_np(&attr) == 0) {
    std::size_t s = 0;
    if (pthread_attr_getstacksize(&attr, &s) == 0 && s > 0) size = s;
    pthread_attr_destroy(&attr);
  }
#endif
  return static_cast<double>(size) + 65536;  // and its guard
}

// Under an address-space limit, the stacks of the threads take at most a
// quarter of the room that the limit left when the first thread was
// started; the rest stays for the arrays, whose memory check counts the
// stacks as taken. Without that, threads would be started until the limit
// refused one, and a run would fit or not by how the stacks happened to
// fill the room (the check passed at one limit and failed at the next one
// up). Fewer threads where the room is small, as under a limit on the
// user's processes.
bool room_for_a_thread() {
  static const double first_room = address_space_room();
  if (first_room < 0) return true;
  static const double stack = stack_bytes();
  const double room = address_space_room();
  return room - stack >= first_room * 3 / 4;
}

}  // namespace

int start_threads(int n, std::vector<std::thread>& threads, const std::function<void()>& body) {
  int started = 0;
  try {
    for (; started < n && room_for_a_thread(); ++started) threads.emplace_back(body);
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
    // The state of a thread that could not be had: as a thread refused.
  }
  return started;
}

void parallel_for(int threads, std::size_t n, std::size_t grain,
                  const std::function<void(std::size_t, std::size_t)>& body) {
  if (n == 0) return;
  grain = std::max<std::size_t>(grain, 1);
  const std::size_t chunks = (n + grain - 1) / grain;
  const std::size_t workers = std::min<std::size_t>(static_cast<std::size_t>(std::max(threads, 1)), chunks);
  if (workers <= 1) {
    body(0, n);
    return;
  }
  // Chunks are taken in order by whichever thread is free.
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t c; (c = next.fetch_add(1)) < chunks;) body(c * grain, std::min(n, (c + 1) * grain));
  };
  // The threads that could be started, this one included, take every chunk;
  // they are joined on every way out.
  struct Joined {
    std::vector<std::thread> threads;
    ~Joined() {
      for (std::thread& t : threads) t.join();
    }
  } pool;
  pool.threads.reserve(workers - 1);
  start_threads(static_cast<int>(workers - 1), pool.threads, work);
  work();
}

TaskPool::TaskPool(int threads, int limit) : limit_(limit < 1 ? 1 : limit) {
  if (threads > 1) start_threads(threads, workers_, [this] { work(); });
}

TaskPool::~TaskPool() {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return pending_ == 0; });
    closing_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void TaskPool::run(std::function<void()> task) {
  if (workers_.empty()) {
    task();
    return;
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return pending_ < limit_; });
  ++pending_;
  queue_.push_back(std::move(task));
  lock.unlock();
  changed_.notify_all();
}

void TaskPool::wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return pending_ == 0; });
  if (error_) {
    std::exception_ptr e = error_;
    error_ = nullptr;
    std::rethrow_exception(e);
  }
}

void TaskPool::work() {
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return closing_ || !queue_.empty(); });
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      task();
    } catch (...) {
      std::lock_guard lock(mutex_);
      if (!error_) error_ = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      --pending_;
    }
    changed_.notify_all();
  }
}


Team::Team(int threads) : Team(threads, start_threads) {}

Team::Team(int threads, const Starter& start) {
  if (threads > 1) {
    workers_.reserve(static_cast<std::size_t>(threads - 1));
    size_ = 1 + start(threads - 1, workers_, [this] { work(); });
  }
  {
    std::lock_guard lock(sleep_mutex_);
    ready_.store(size_, std::memory_order_release);
  }
  wake_.notify_all();
}

Team::~Team() {
  if (workers_.empty()) return;
  closing_ = true;
  sync();
  for (std::thread& t : workers_) t.join();
}

void Team::run(const std::function<void(int)>& body) {
  if (workers_.empty()) {
    body(0);
    return;
  }
  job_ = &body;
  sync();  // the workers start
  body(0);
  sync();  // and are done
  job_ = nullptr;
}

void Team::work() {
  const int member = next_member_.fetch_add(1, std::memory_order_relaxed);
  {
    std::unique_lock lock(sleep_mutex_);
    wake_.wait(lock, [this] { return ready_.load(std::memory_order_acquire) != 0; });
  }
  while (true) {
    sync();
    if (closing_) return;
    try {
      (*job_)(member);
    } catch (...) {
      std::terminate();
    }
    sync();
  }
}

void Team::sync() {
  if (size_ <= 1) return;
  const unsigned generation = generation_.load(std::memory_order_acquire);
  if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == size_) {
    arrived_.store(0, std::memory_order_relaxed);
    {
      // Under the lock, so that a member about to sleep sees it or is woken.
      std::lock_guard lock(sleep_mutex_);
      generation_.store(generation + 1, std::memory_order_release);
    }
    wake_.notify_all();
    return;
  }
  // A short spin covers the steps of a computation; a long wait sleeps.
  for (int spin = 0; spin < kSpins; ++spin) {
    if (generation_.load(std::memory_order_acquire) != generation) return;
    if (spin >= kPolls) std::this_thread::yield();
  }
  // A mutex and a condition variable rather than the atomic's own wait,
  // whose form in some standard libraries (MinGW's) can miss a wake-up.
  std::unique_lock lock(sleep_mutex_);
  wake_.wait(lock, [&] { return generation_.load(std::memory_order_acquire) != generation; });
}

}  // namespace tal
