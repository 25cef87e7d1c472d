#pragma once
// Work split into contiguous ranges over the run's threads (OMP_NUM_THREADS,
// else the usable processors), on a pool of threads kept for the whole run. Every range computes values of its own, so
// results do not depend on the split.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "common/input/array_reads.hpp"

namespace drumel {

// The number of threads that share the work, the caller's included (or the
// number set by split_as_for).
size_t thread_count();

// The work is split as for `threads` threads (0: the run's own), whatever
// number of threads then does it: lets a test try the splits of other
// machines.
void split_as_for(size_t threads);

// Calls job(p) for p = 0 to parts-1, spread over the threads; returns when
// all calls have returned.
void run_parts(size_t parts, const std::function<void(size_t)>& job);

// Calls f(begin, end) on ranges that cover [0, n), each at least `grain` long
// (except the last).
template <typename F>
void parallel_for(size_t n, size_t grain, F f) {
  if (n == 0) return;
  const size_t parts = std::min(thread_count(), std::max<size_t>(1, n / std::max<size_t>(1, grain)));
  if (parts <= 1) {
    f(size_t{0}, n);
    return;
  }
  const size_t step = (n + parts - 1) / parts;
  run_parts((n + step - 1) / step, [&](size_t p) { f(p * step, std::min(n, (p + 1) * step)); });
}

// v (n x n) becomes its transpose: the rows of tiles of tal::transpose_tile_row
// dealt out among the tasks, so that no two tasks touch the same elements.
template <typename T>
void transpose_square(std::vector<T>& v, size_t n) {
  const size_t tiles = (n + tal::kTransposeTile - 1) / tal::kTransposeTile;
  // Rows of tiles dealt out in turn: the rows near the top hold the most.
  const size_t parts = std::min(tiles, thread_count() * 4);
  if (parts == 0) return;
  run_parts(parts, [&](size_t p) {
    for (size_t t = p; t < tiles; t += parts) tal::transpose_tile_row(v, n, t);
  });
}

}  // namespace drumel
