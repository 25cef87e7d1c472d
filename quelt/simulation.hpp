#pragma once
/*
 * Simulated weighted residuals and the normal-probability correlation.
 *
 * Each set draws errors u = VART * (normal deviates), correlated by the
 * weighted square root of the error covariance (u <- V u) and shifted by the
 * weighted mean true errors when asked for, and passes them through I - R:
 *
 *   d = (I - R) u,   sorted ascending.
 *
 * Over N sets, DM and DV are the mean and standard deviation of the ordered
 * d of each rank, and for every set
 *
 *   CE = (sum (d - dbar)(DM - S))^2 / (sum (d - dbar)^2 sum (DM - S)^2)
 *
 * with S the mean of DM. CED^2 is the same for the ordered weighted residuals
 * E; PROB is the share of sets whose CE is not above it, and CL99, CL95, CL90
 * are the square roots of the sorted CE at positions N * 0.99, 0.95, 0.90.
 */

#include <cstdio>
#include <span>

#include "common/runtime/output_units.hpp"
#include "quelt/datasets.hpp"
#include "quelt/hat_columns.hpp"
#include "quelt/random.hpp"
#include "quelt/report.hpp"

namespace quelt {

// Generates the NSETS sets, writes report blocks 10 to 13 and the plot-data
// file, and returns the correlation results (block 14 is the caller's).
// `vart` is the standard deviation of the simulated errors (0 or less: the
// one estimated from SSQ). `scratch` receives one record per set. `v` is
// consumed (transposed in place). The sets pass through the matrices with
// the plain loops, one set at a time, or in the fast build in blocks of sets
// sharing one pass over each matrix, each block's errors, ranges of outputs
// and sorts shared among `threads` threads; the deviates are still drawn as
// one sequence and every sum keeps its order, so the results are the same
// for every count.
// With `hat` (the fast build, R not held) the sets pass through identity
// minus hat formed from it a panel of columns at a time, the same bits as
// the held R; then a block holds as many sets as the memory allows, so that
// each panel is formed as few times as may be.
Correlation simulate(const Header& h, Arrays& a, float vart, const Statistics& s, RandomState& rng, std::FILE* scratch,
                     tal::OutputUnit& report, tal::OutputUnit& plot, int threads = 1, const HatColumns* hat = nullptr);

// The bytes of the blocks of sets of a run whose R is not held.
double tile_block_bytes(double ndat, double nsets, bool print_sets, int threads);

// Sorts values ascending exactly as the exchange sort does, which leaves a
// value that is not a number where it stands.
void sort_values(std::span<float> v);

// The position k = trunc(n * c), c a single-precision factor, computed exactly.
long long limit_position(long long n, float c);

// PROB = k / N for the first position k of the sorted `ce` whose value is
// above `ced2`, or k = N when there is none.
float correlation_probability(float ced2, std::span<const float> ce);

}  // namespace quelt
