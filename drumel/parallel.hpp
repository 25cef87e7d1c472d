#pragma once
// The transpose of a square matrix on the run's threads (tal::run_context):
// the rows of tiles dealt out among the parts, so that no two parts touch the
// same elements. Work of this program that is split into equal shares uses
// tal::for_shares, whose shares a test may set to try the splits of other
// machines (tal::ThreadContext::split_as_for).

#include <algorithm>
#include <cstddef>
#include <vector>

#include "common/input/array_reads.hpp"
#include "common/runtime/threads.hpp"

namespace drumel {

// v (n x n) becomes its transpose.
template <typename T>
void transpose_square(std::vector<T>& v, size_t n) {
  const size_t tiles = (n + tal::kTransposeTile - 1) / tal::kTransposeTile;
  tal::ThreadContext& context = tal::run_context();
  // Rows of tiles dealt out in turn: the rows near the top hold the most.
  const size_t parts = std::min(tiles, context.shares() * 4);
  if (parts == 0) return;
  context.run_parts(parts, [&](size_t p) {
    for (size_t t = p; t < tiles; t += parts) tal::transpose_tile_row(v, n, t);
  });
}

}  // namespace drumel
