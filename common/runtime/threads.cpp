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
#include <utility>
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

// A waiting thread polls for some microseconds, then yields its processor
// for a millisecond or so, and only then sleeps: waking a sleeper costs more
// than most steps of a computation.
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

void await(const std::function<bool()>& ready, std::mutex& mutex, std::condition_variable& wake) {
  // The polls are plain loads: a pause instruction in a long loop lets a
  // virtual machine's host take the processor away.
  for (int spin = 0; spin < kSpins; ++spin) {
    if (ready()) return;
    if (spin >= kPolls) std::this_thread::yield();
  }
  std::unique_lock lock(mutex);
  wake.wait(lock, ready);
}

struct Crew::State {
  std::function<void()> body;
  int size = 0;
  std::atomic<int> running{0};
  std::mutex mutex;
  std::condition_variable done;
  std::exception_ptr error;  // the first, under `mutex`

  void finished() {
    if (running.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      { std::lock_guard lock(mutex); }
      done.notify_all();
    }
  }
  void wait() {
    await([this] { return running.load(std::memory_order_acquire) == 0; }, mutex, done);
  }
};

Crew& Crew::operator=(Crew&& other) noexcept {
  if (this != &other) {
    if (state_) state_->wait();
    state_ = std::move(other.state_);
  }
  return *this;
}

Crew::~Crew() {
  if (state_) state_->wait();
}

int Crew::size() const { return state_ ? state_->size : 0; }

void Crew::join() {
  if (!state_) return;
  state_->wait();
  std::exception_ptr error = std::exchange(state_->error, nullptr);
  state_.reset();
  if (error) std::rethrow_exception(error);
}

struct ThreadContext::Worker {
  std::mutex mutex;
  std::condition_variable wake;
  std::atomic<bool> lent{false};  // `task` holds a crew's state
  std::atomic<bool> closing{false};
  std::shared_ptr<Crew::State> task;
  std::thread thread;
};

ThreadContext::ThreadContext(int threads) {
  const int wanted = std::clamp(threads, 1, kMaxThreads) - 1;
  std::lock_guard lock(idle_mutex_);
  workers_.reserve(static_cast<std::size_t>(2 * wanted));
  while (static_cast<int>(workers_.size()) < wanted && add_worker()) {
  }
  size_ = static_cast<int>(workers_.size()) + 1;
}

// Under idle_mutex_. A thread the system refuses to create (a limit on the
// user's processes) ends the creating quietly: the context has fewer workers.
bool ThreadContext::add_worker() {
  if (!room_for_a_thread()) return false;
  try {
    auto w = std::make_unique<Worker>();
    Worker& worker = *w;
    workers_.push_back(std::move(w));
    try {
      worker.thread = std::thread([this, &worker] { serve(worker); });
    } catch (...) {
      workers_.pop_back();
      throw;
    }
    idle_.push_back(&worker);
    return true;
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
    // The state of a thread that could not be had: as a thread refused.
  }
  return false;
}

ThreadContext::~ThreadContext() {
  for (auto& w : workers_) {
    {
      std::lock_guard lock(w->mutex);
      w->closing.store(true, std::memory_order_release);
    }
    w->wake.notify_one();
  }
  for (auto& w : workers_) w->thread.join();
}

void ThreadContext::serve(Worker& w) {
  while (true) {
    await([&w] { return w.lent.load(std::memory_order_acquire) || w.closing.load(std::memory_order_acquire); },
          w.mutex, w.wake);
    std::shared_ptr<Crew::State> task;
    {
      std::lock_guard lock(w.mutex);
      if (!w.lent.load(std::memory_order_relaxed)) return;  // closing
      task = std::move(w.task);
      w.lent.store(false, std::memory_order_relaxed);
    }
    try {
      task->body();
    } catch (...) {
      std::lock_guard lock(task->mutex);
      if (!task->error) task->error = std::current_exception();
    }
    {
      // Idle again before the crew is done, so that work begun right after
      // the join finds this worker.
      std::lock_guard lock(idle_mutex_);
      idle_.push_back(&w);
    }
    task->finished();
  }
}

Crew ThreadContext::start(int n, std::function<void()> body) {
  Crew crew;
  if (n <= 0 || size_ == 1) return crew;
  std::vector<Worker*> lent;
  {
    std::lock_guard lock(idle_mutex_);
    const std::size_t most = 2 * static_cast<std::size_t>(size_ - 1);
    while (idle_.size() < static_cast<std::size_t>(n) && workers_.size() < most && add_worker()) {
    }
    const std::size_t k = std::min(idle_.size(), static_cast<std::size_t>(n));
    lent.assign(idle_.end() - static_cast<std::ptrdiff_t>(k), idle_.end());
    idle_.resize(idle_.size() - k);
  }
  if (lent.empty()) return crew;
  crew.state_ = std::make_shared<Crew::State>();
  crew.state_->body = std::move(body);
  crew.state_->size = static_cast<int>(lent.size());
  crew.state_->running.store(crew.state_->size, std::memory_order_relaxed);
  for (Worker* w : lent) {
    {
      std::lock_guard lock(w->mutex);
      w->task = crew.state_;
      w->lent.store(true, std::memory_order_release);
    }
    w->wake.notify_one();
  }
  return crew;
}

void ThreadContext::parallel_for(int limit, std::size_t n, std::size_t grain,
                                 const std::function<void(std::size_t, std::size_t)>& body) {
  if (n == 0) return;
  grain = std::max<std::size_t>(grain, 1);
  const std::size_t chunks = (n + grain - 1) / grain;
  const std::size_t threads = std::min<std::size_t>(static_cast<std::size_t>(std::clamp(limit, 1, size())), chunks);
  if (threads <= 1) {
    body(0, n);
    return;
  }
  // Chunks are taken in order by whichever thread is free.
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t c; (c = next.fetch_add(1)) < chunks;) body(c * grain, std::min(n, (c + 1) * grain));
  };
  Crew crew = start(static_cast<int>(threads - 1), work);
  work();
  crew.join();
}

void ThreadContext::run_parts(std::size_t parts, const std::function<void(std::size_t)>& job) {
  if (parts == 0) return;
  if (parts == 1 || size_ == 1) {
    for (std::size_t p = 0; p < parts; ++p) job(p);
    return;
  }
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t p; (p = next.fetch_add(1)) < parts;) job(p);
  };
  Crew crew = start(static_cast<int>(std::min(parts - 1, static_cast<std::size_t>(size_ - 1))), work);
  work();
  crew.join();
}

std::size_t ThreadContext::shares() const {
  const std::size_t split = split_.load();
  return split != 0 ? split : static_cast<std::size_t>(size());
}

ThreadContext& run_context(Kernel kernel) {
  static ThreadContext* const context = new ThreadContext(kernel == Kernel::Plain ? 1 : thread_count());
  return *context;
}

Team::Team(int threads) : Team(run_context(), threads) {}

Team::Team(ThreadContext& context, int threads) {
  threads = std::min(threads, context.size());
  if (threads > 1) {
    crew_ = context.start(threads - 1, [this] { work(); });
    size_ = 1 + crew_.size();
  }
  {
    std::lock_guard lock(sleep_mutex_);
    ready_.store(size_, std::memory_order_release);
  }
  wake_.notify_all();
}

Team::~Team() {
  if (size_ <= 1) return;
  closing_ = true;
  sync();
  crew_.join();
}

void Team::run(const std::function<void(int)>& body) {
  if (size_ <= 1) {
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
  await([this] { return ready_.load(std::memory_order_acquire) != 0; }, sleep_mutex_, wake_);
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
  // A short wait covers the steps of a computation; a long one sleeps.
  await([&] { return generation_.load(std::memory_order_acquire) != generation; }, sleep_mutex_, wake_);
}

}  // namespace tal
