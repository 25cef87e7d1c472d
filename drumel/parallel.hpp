#pragma once
// Work split into contiguous ranges over the hardware threads. Every range
// computes values of its own, so results do not depend on the split.

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

namespace drumel {

// Calls f(begin, end) on ranges that cover [0, n), each at least `grain` long
// (except the last), on up to the machine's number of threads.
template <typename F>
void parallel_for(size_t n, size_t grain, F f) {
  const size_t hw = std::max(1u, std::thread::hardware_concurrency());
  const size_t parts = std::min(hw, std::max<size_t>(1, n / std::max<size_t>(1, grain)));
  if (parts <= 1) {
    if (n > 0) f(size_t{0}, n);
    return;
  }
  std::vector<std::thread> threads;
  threads.reserve(parts - 1);
  const size_t step = (n + parts - 1) / parts;
  for (size_t b = step; b < n; b += step) threads.emplace_back([&f, b, step, n] { f(b, std::min(n, b + step)); });
  f(0, std::min(n, step));
  for (std::thread& t : threads) t.join();
}

}  // namespace drumel
