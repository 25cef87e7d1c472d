#pragma once
/*
 * Uniform and normal random numbers.
 *
 * ranum: subtractive lagged-difference generator on whole numbers modulo
 * M = 4000000, kept in single-precision reals (exact below 2^24),
 *
 *   x_n = (x_n-55 - x_n-24) mod M,   u_n = x_n * 2.5E-7 (single-precision constant),
 *
 * the table t_1..t_55 seeded from m = 1618033 - |seed| by t_55 = m and
 * t_(21 i mod 55) = b_i for i = 1..54, b_0 = m, b_1 = 1, b_i+1 = (b_i-1 - b_i) mod M,
 * then stirred by four passes of t_i = (t_i - t_(1 + (i + 30) mod 55)) mod M.
 *
 * rndv: Marsaglia's polar method. For y1, y2 = 2u - 1 with s = y1^2 + y2^2 < 1
 * (pairs outside the unit circle are drawn again),
 *
 *   y1 f and y2 f, f = sqrt(-2 ln s / s),
 *
 * are two independent standard normal deviates; y2 f is handed out first and
 * y1 f is kept for the next call.
 */

#include <array>
#include <cstddef>
#include <cstdint>

namespace quelt {

// Generator and pair state. The driver owns one for the whole run: all sets of
// deviates draw from this single stream.
struct RandomState {
  // The generator's table; between draws whole numbers in [0, 4000000).
  std::array<float, 55> restbl{};
  // 1-based indices of the entry replaced and the entry subtracted next.
  std::int32_t kra = 0;
  std::int32_t krb = 31;
  // Zero or negative: the next draw builds the table from this seed (it must
  // pass seed_is_valid). Set to 1 once the table is built.
  std::int32_t iseed = 0;
  // The second deviate of the last pair and whether it is still to be handed out.
  float savdev = 0.0f;
  std::int32_t ksave = 0;
};

// Whether the table built from `iseed` stays within the modulus: |iseed| may
// not exceed 1618033. A larger one starts the table below zero, the draws
// then leave [0, 1) and rndv may never find a pair inside the unit circle.
bool seed_is_valid(std::int32_t iseed);

// A uniform number in [0, 1), not rounded to single precision. Builds the
// table first when state.iseed <= 0.
double ranum(RandomState& state);

// A standard normal deviate: the saved one when state.ksave > 0, otherwise
// the second of a new pair, whose first is saved.
double rndv(RandomState& state);

// The steps of a new pair of rndv, for callers that draw the pairs of many
// deviates in turn and form the deviates elsewhere. A pair is kept as the
// generator's two whole numbers behind its uniforms u1, u2 (4 bytes each);
// polar_pair gives y1, y2 = 2u - 1 and s = y1^2 + y2^2 in single precision,
// polar_draw draws pairs until s is below 1, and polar_factor(s) is
// f = sqrt(-2 ln s / s). The deviates are y2 f and then y1 f rounded to
// single precision.
struct PolarDraw {
  float m1 = 0, m2 = 0;
};
struct PolarPair {
  double y1 = 0, y2 = 0;
  float s = 1;
};
PolarDraw polar_draw(RandomState& state);
// The same as n calls of polar_draw, into out[0 .. n): the generator's whole
// numbers formed many at a time (each depends only on those 24 and 55 draws
// before it, so 24 in a row can be formed together), then the pairs outside
// the circle skipped. The state afterwards is the one the n calls leave.
void polar_draws(RandomState& state, PolarDraw* out, std::size_t n);
PolarPair polar_pair(PolarDraw draw);
float polar_factor(float s);

}  // namespace quelt
