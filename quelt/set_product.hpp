#pragma once
/*
 * The product of a single-precision matrix with a block of sets of values,
 * the heavy part of the simulated residuals:
 *
 *   out[s*n_out + i] = sum over j < n_in of m[j + i*ld] * u[s*stride + j]
 *
 * for every set s < nb, each sum formed in double precision over j in
 * order, from zero, and rounded once to single precision: the same numbers
 * as the straight loops, one sum at a time.
 *
 * The sets are taken kSetLanes at a time side by side, so that every matrix
 * element loaded serves that many sums; the outputs are taken in bands whose
 * running sums stay in the cache while the terms pass in chunks, and each
 * chunk of four columns serves every set of the block. The vectors run
 * across sets, never across the terms of one sum.
 * Where the processor has fused multiply-adds they are used: the product of
 * two single-precision values is exact in double precision, so adding it to
 * the sum in one rounding gives the same result as the separate operations.
 */

#include <cstddef>
#include <vector>

namespace quelt {

// Sets computed side by side in one pass of the innermost loop.
inline constexpr std::size_t kSetLanes = 12;
// Outputs of one tile.
inline constexpr std::size_t kOutputTile = 4;

// Work space of multiply_sets, kept from call to call.
struct SetProductWork {
  SetProductWork() = default;
  // Allocated at once for every call with at most n_in terms and nb sets, so
  // that those calls allocate nothing.
  SetProductWork(std::size_t n_in, std::size_t nb);
  // And for every call of multiply_packed with at most nb sets.
  void reserve_packed(std::size_t nb);
  std::vector<double> ut;    // the sets' values, kSetLanes sets interleaved
  std::vector<double> mp;    // a chunk of four columns of the matrix, interleaved
  std::vector<double> acc;   // the running sums of a band of outputs
  std::vector<float> zeros;  // the column past the last output
};

// How the tiles add their products: fused where the processor can (the
// program's choice), or always as a multiplication and an addition (the
// form of processors without fused multiply-adds, chosen by the tests).
enum class TileArithmetic { Best, Separate };

void multiply_sets(const float* m, std::size_t ld, std::size_t n_in, std::size_t n_out, const float* u,
                   std::size_t stride, std::size_t nb, SetProductWork& w, float* out,
                   TileArithmetic arithmetic = TileArithmetic::Best);

// The same in two steps, so that threads can share one block of sets: the
// sets packed once, kSetLanes side by side and widened to double (group q,
// sets q*kSetLanes and on, holds term j at ut[(q*n_in + j)*kSetLanes + s],
// the lanes past the last set zero), for the groups q0 .. q1-1; then the
// outputs i_begin .. i_end-1 (i_begin a multiple of kOutputTile) of every set from
// the packed sets, each output the same sum as in multiply_sets.
std::size_t packed_size(std::size_t n_in, std::size_t nb);  // doubles of the packed sets
void pack_sets(const float* u, std::size_t stride, std::size_t n_in, std::size_t nb, std::size_t q0, std::size_t q1,
               double* ut);
void multiply_packed(const float* m, std::size_t ld, std::size_t n_in, std::size_t n_out, const double* ut,
                     std::size_t nb, std::size_t i_begin, std::size_t i_end, SetProductWork& w, float* out,
                     TileArithmetic arithmetic = TileArithmetic::Best, std::size_t m_first = 0);
// (m_first: `m` holds the columns from m_first, at most i_begin, on, column i
// at m + (i - m_first) ld; a panel of columns formed for the call.)

}  // namespace quelt
