#include "drumel/parallel.hpp"

#include "common/runtime/threads.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace drumel {

namespace {

class Pool {
 public:
  // The workers that the system lets us start; with none, this thread does
  // every part.
  Pool() { tal::start_threads(tal::thread_count() - 1, workers_, [this] { work(); }); }
  ~Pool() {
    {
      std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
  }

  size_t size() const { return workers_.size() + 1; }

  void run(size_t parts, const std::function<void(size_t)>& job) {
    {
      std::lock_guard<std::mutex> lock(m_);
      job_ = &job;
      parts_ = parts;
      next_ = 0;
      busy_ = workers_.size();
      ++generation_;
    }
    wake_.notify_all();
    take(job, parts);
    spin([this] { return busy_.load() == 0; });
    std::unique_lock<std::mutex> lock(m_);
    done_.wait(lock, [this] { return busy_ == 0; });
    job_ = nullptr;
  }

 private:
  void take(const std::function<void(size_t)>& job, size_t parts) {
    for (size_t p; (p = next_.fetch_add(1)) < parts;) job(p);
  }

  // Waits a short while for `ready` without sleeping: a thread woken from
  // sleep may take far longer to start again (on a virtual machine above
  // all) than the next piece of work, which usually follows at once.
  template <typename Ready>
  static void spin(Ready ready) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
    for (unsigned i = 1; !ready(); ++i)
      if (i % 64 == 0 && std::chrono::steady_clock::now() > until) return;
  }

  void work() {
    std::uint64_t seen = 0;
    for (;;) {
      const std::function<void(size_t)>* job;
      size_t parts;
      spin([&] { return generation_.load() != seen || stop_.load(); });
      {
        std::unique_lock<std::mutex> lock(m_);
        wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
        if (stop_) return;
        seen = generation_;
        job = job_;
        parts = parts_;
      }
      take(*job, parts);
      std::lock_guard<std::mutex> lock(m_);
      if (--busy_ == 0) done_.notify_one();
    }
  }

  std::mutex m_;
  std::condition_variable wake_, done_;
  const std::function<void(size_t)>* job_ = nullptr;
  size_t parts_ = 0;
  std::atomic<size_t> next_{0}, busy_{0};
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<bool> stop_{false};
  std::vector<std::thread> workers_;
};

Pool& pool() {
  static Pool p;
  return p;
}

std::atomic<size_t> split_threads{0};

}  // namespace

size_t thread_count() {
  const size_t split = split_threads.load();
  return split != 0 ? split : pool().size();
}

void split_as_for(size_t threads) { split_threads = threads; }

void run_parts(size_t parts, const std::function<void(size_t)>& job) {
  if (parts == 1) {
    job(0);
    return;
  }
  pool().run(parts, job);
}

}  // namespace drumel
