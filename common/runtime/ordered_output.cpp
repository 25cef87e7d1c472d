#include "common/runtime/ordered_output.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "common/runtime/threads.hpp"

namespace tal {

namespace {

// A cache line of its own: the worker that fills a part updates its text's
// size with every line, beside the parts the others fill.
struct alignas(64) Part {
  BufferUnit text;
  std::exception_ptr error;
  bool ready = false;
};

}  // namespace

void write_in_order(OutputUnit& unit, int threads, std::size_t n,
                    const std::function<void(std::size_t, OutputUnit&)>& format) {
  if (threads <= 1 || n <= 1) {
    for (std::size_t i = 0; i < n; ++i) format(i, unit);
    return;
  }
  // Part i is formatted into slot i % window; it may be taken only once the
  // part `window` places before it has been written.
  const std::size_t window = 4 * static_cast<std::size_t>(threads);
  std::vector<Part> slots(window);
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0, written = 0;
  bool stop = false;

  const auto take = [&](std::size_t& i) {
    if (stop || next >= n || next >= written + window) return false;
    i = next++;
    return true;
  };
  // Formats part i with the lock released; the lock is held again on return.
  const auto format_part = [&](std::size_t i, std::unique_lock<std::mutex>& lock) {
    Part& part = slots[i % window];
    lock.unlock();
    part.text.clear();
    part.error = nullptr;
    try {
      format(i, part.text);
    } catch (...) {
      part.error = std::current_exception();
    }
    lock.lock();
    part.ready = true;
    changed.notify_all();
  };
  const auto work = [&] {
    std::unique_lock lock(mutex);
    for (;;) {
      std::size_t i;
      if (take(i)) format_part(i, lock);
      else if (stop || next >= n) return;
      else changed.wait(lock);
    }
  };

  std::exception_ptr failure;
  {
    // Joined on every way out, after the writing has stopped them.
    Crew crew = run_context().start(threads - 1, work);

    std::unique_lock lock(mutex);
    while (written < n) {
      Part& part = slots[written % window];
      if (!part.ready) {
        // This thread formats too while the part it writes next is not done.
        std::size_t i;
        if (take(i)) format_part(i, lock);
        else changed.wait(lock);
        continue;
      }
      lock.unlock();
      try {
        unit.put_text(part.text.text());
      } catch (...) {
        failure = std::current_exception();
      }
      if (!failure) failure = part.error;
      lock.lock();
      part.ready = false;
      ++written;
      if (failure) break;
      changed.notify_all();
    }
    stop = true;
    changed.notify_all();
  }
  if (failure) std::rethrow_exception(failure);
}

void write_items_in_order(OutputUnit& unit, int threads, std::size_t count, std::size_t item_bytes,
                          const std::function<void(std::size_t, OutputUnit&)>& put) {
  const std::size_t per_part = std::max<std::size_t>(1, kPartBytes / std::max<std::size_t>(1, item_bytes));
  const std::size_t parts = (count + per_part - 1) / per_part;
  if (threads <= 1 || parts <= 1) {
    for (std::size_t k = 0; k < count; ++k) put(k, unit);
    return;
  }
  write_in_order(unit, threads, parts, [&](std::size_t part, OutputUnit& out) {
    const std::size_t end = std::min(count, (part + 1) * per_part);
    for (std::size_t k = part * per_part; k < end; ++k) put(k, out);
  });
}

}  // namespace tal
