/*
 * Subtractive uniform generator and polar-method normal deviates; the
 * formulas are in random.hpp.
 */
#include "quelt/random.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quelt {

namespace {

constexpr float kModulus = 4000000.0f;
constexpr float kSeedConstant = 1618033.0f;
// Held in single precision: 2.4999999936881E-7, a little below 1 / 4000000,
// so that no draw reaches 1.
constexpr float kScale = 2.5E-7f;

constexpr int kTableSize = 55;

float& entry(RandomState& s, int i) { return s.restbl[static_cast<std::size_t>(i - 1)]; }

void build_table(RandomState& s) {
  float m = static_cast<float>(double(kSeedConstant) - double(std::abs(static_cast<std::int64_t>(s.iseed))));
  const float t = std::trunc(static_cast<float>(double(m) / kModulus));
  m = static_cast<float>(double(m) - double(t) * kModulus);
  entry(s, kTableSize) = m;

  float a = m;
  float b = 1.0f;
  for (int i = 1; i <= kTableSize - 1; ++i) {
    entry(s, (21 * i) % kTableSize) = b;
    float c = a - b;
    if (c < 0.0f) c += kModulus;
    a = b;
    b = c;
  }

  for (int pass = 0; pass < 4; ++pass) {
    for (int i = 1; i <= kTableSize; ++i) {
      float v = entry(s, i) - entry(s, 1 + (i + 30) % kTableSize);
      if (v < 0.0f) v += kModulus;
      entry(s, i) = v;
    }
  }

  s.kra = 0;
  s.krb = 31;
  s.iseed = 1;
}

}  // namespace

bool seed_is_valid(std::int32_t iseed) {
  return std::abs(static_cast<std::int64_t>(iseed)) <= static_cast<std::int64_t>(kSeedConstant);
}

namespace {

// The next whole number of the generator. The modulus is added without a
// branch (adding zero to a whole number at or above zero leaves it as it
// is): the sign of a difference is as good as random.
inline float next_whole(RandomState& state) {
  if (state.iseed <= 0) [[unlikely]]
    build_table(state);
  if (++state.kra > kTableSize) state.kra = 1;
  if (++state.krb > kTableSize) state.krb = 1;
  float m = entry(state, state.kra) - entry(state, state.krb);
  m += m < 0.0f ? kModulus : 0.0f;
  entry(state, state.kra) = m;
  return m;
}

double uniform(float m) { return double(m) * double(kScale); }

}  // namespace

double ranum(RandomState& state) { return uniform(next_whole(state)); }

PolarPair polar_pair(PolarDraw draw) {
  PolarPair p;
  p.y1 = 2.0 * uniform(draw.m1) - 1.0;
  p.y2 = 2.0 * uniform(draw.m2) - 1.0;
  p.s = static_cast<float>(p.y1 * p.y1 + p.y2 * p.y2);
  return p;
}

PolarDraw polar_draw(RandomState& state) {
  // A valid table keeps every draw in [0, 1), so each pair lands inside the
  // circle with probability pi / 4.
  while (true) {
    PolarDraw d;
    d.m1 = next_whole(state);
    d.m2 = next_whole(state);
    if (polar_pair(d).s < 1.0f) return d;
  }
}

void polar_draws(RandomState& state, PolarDraw* out, std::size_t n) {
  if (n == 0) return;
  if (state.iseed <= 0) build_table(state);
  constexpr std::size_t kLag = kTableSize, kShort = 24;
  // The entry replaced next is always 31 places before the one subtracted
  // (both start there and advance together); any other state is drawn in
  // turn.
  if (state.kra < 0 || state.kra > kTableSize || state.krb < 1 || state.krb > kTableSize ||
      (state.kra + 31) % kTableSize != state.krb % kTableSize) {
    for (std::size_t k = 0; k < n; ++k) out[k] = polar_draw(state);
    return;
  }
  // x[0 .. 55): the table in the order of its draws, the oldest (the entry
  // replaced next) first; each round forms the next kRun draws behind them.
  constexpr std::size_t kRun = 20 * kShort;
  float x[kLag + kRun];
  float s[kRun / 2];
  const std::size_t first = static_cast<std::size_t>(state.kra);
  for (std::size_t k = 0; k < kLag; ++k) x[k] = state.restbl[(first + k) % kLag];
  std::size_t got = 0, drawn = 0, used = 0;
  while (true) {
    // x_n = x_n-55 - x_n-24 (plus the modulus below zero), 24 at a time.
    for (std::size_t b = kLag; b < kLag + kRun; b += kShort)
      for (std::size_t k = b; k < b + kShort; ++k) {
        float m = x[k - kLag] - x[k - kShort];
        m += m < 0.0f ? kModulus : 0.0f;
        x[k] = m;
      }
    for (std::size_t p = 0; p < kRun / 2; ++p) s[p] = polar_pair({x[kLag + 2 * p], x[kLag + 2 * p + 1]}).s;
    used = 0;
    while (used < kRun / 2 && got < n) {
      out[got] = {x[kLag + 2 * used], x[kLag + 2 * used + 1]};
      got += s[used] < 1.0f ? 1 : 0;
      ++used;
    }
    drawn += 2 * used;
    if (got == n) break;
    std::copy(x + kRun, x + kRun + kLag, x);
  }
  // The 55 draws that end at the last one used make the table again.
  const std::size_t end = 2 * used;
  const std::size_t kra = (first + drawn - 1) % kLag + 1;
  state.kra = static_cast<std::int32_t>(kra);
  state.krb = static_cast<std::int32_t>((kra + 30) % kLag + 1);
  for (std::size_t k = 0; k < kLag; ++k) state.restbl[(kra + k) % kLag] = x[end + k];
}

float polar_factor(float s) {
  const float l = static_cast<float>(std::log(double(s)));
  return static_cast<float>(std::sqrt(-2.0 * l / s));
}

double rndv(RandomState& state) {
  if (state.ksave > 0) {
    state.ksave = 0;
    return state.savdev;
  }
  const PolarPair p = polar_pair(polar_draw(state));
  const float f = polar_factor(p.s);
  state.savdev = static_cast<float>(p.y1 * f);
  state.ksave = 1;
  return p.y2 * f;
}

}  // namespace quelt
