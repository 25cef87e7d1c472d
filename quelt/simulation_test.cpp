// The simulated sets of quelt2-2k. A set draws normal deviates z, scales
// them to errors u = VART z, correlates them (u <- V u) and shifts them by
// the mean true errors (u <- u + ET) when asked for, passes them through the
// identity-minus-hat matrix (d = R u, R[j + i NDAT] the weight of u_j in d_i)
// and sorts them ascending, exactly as the exchange sort does. The worked
// cases show each step on two observations; the tables check the fast sort,
// the blocked products and the whole simulation on every thread count
// against straight computations written here.

#include "quelt/simulation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "quelt/set_product.hpp"

namespace quelt {
namespace {

// The exchange sort by its definition: for i, for j from i, exchange when
// the later value is strictly smaller.
void exchange_sorted(std::vector<float>& v) {
  for (size_t i = 0; i < v.size(); ++i)
    for (size_t j = i; j < v.size(); ++j)
      if (v[j] < v[i]) std::swap(v[i], v[j]);
}

bool same_bytes(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// -0 and +0 compare equal: the exchange sort puts them in an order of its
// own (here -0 first, where a stable sort keeps +0 first), and the fast sort
// must give the same bytes, for values that are not numbers too.
TEST(Simulation, ValueSortGivesTheBytesOfTheExchangeSort) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const std::vector<std::vector<float>> cases = {
      {},
      {0.0f, -0.0f, -1.0f},
      {-0.0f, 0.0f},
      {2, 0.0f, nan, -0.0f, 0.0f, -3},
      {inf, -inf, 1, nan, -0.0f, 5e-45f, -5e-45f, 3.4e38f},
  };
  std::mt19937 gen(18);
  std::vector<std::vector<float>> all = cases;
  const float pool[] = {0.0f, -0.0f, 1.0f, -1.0f, 2.5f, nan, inf, -inf, 1e-40f};
  for (size_t n : {1, 7, 17, 33, 100, 1000}) {
    for (int kind = 0; kind < 4; ++kind) {
      std::vector<float> v(n);
      for (float& x : v) {
        // Values of every magnitude and sign; some runs with many ties, some
        // with zeros of one sign only, some with both.
        const float r = std::ldexp(std::uniform_real_distribution<float>(-1, 1)(gen),
                                   std::uniform_int_distribution<int>(-140, 120)(gen));
        const float p = pool[std::uniform_int_distribution<size_t>(0, std::size(pool) - 1)(gen)];
        x = kind == 0 ? r : kind == 1 ? p : kind == 2 ? (gen() % 4 == 0 ? 0.0f : r) : (gen() % 3 == 0 ? p : r);
      }
      all.push_back(v);
    }
  }
  for (const std::vector<float>& v : all) {
    std::vector<float> fast = v, plain = v;
    sort_values(fast);
    exchange_sorted(plain);
    EXPECT_TRUE(same_bytes(fast, plain)) << "values: " << v.size();
  }
  std::vector<float> v = {0.0f, -0.0f, -1.0f};
  sort_values(v);
  EXPECT_TRUE(std::signbit(v[1]) && !std::signbit(v[2]));
}

// The straight sums, one output of one set at a time.
std::vector<float> straight_product(const std::vector<float>& m, size_t ld, size_t n_in, size_t n_out,
                                    const std::vector<float>& u, size_t stride, size_t nb) {
  std::vector<float> out(nb * n_out);
  for (size_t s = 0; s < nb; ++s)
    for (size_t i = 0; i < n_out; ++i) {
      double sum = 0;
      for (size_t j = 0; j < n_in; ++j) sum += static_cast<double>(m[j + i * ld]) * u[s * stride + j];
      out[s * n_out + i] = static_cast<float>(sum);
    }
  return out;
}

// Random values of every magnitude, so that the roundings of the sums show.
std::vector<float> random_values(size_t n, std::mt19937& gen) {
  std::vector<float> v(n);
  for (float& x : v)
    x = std::ldexp(std::uniform_real_distribution<float>(-1, 1)(gen), std::uniform_int_distribution<int>(-30, 30)(gen));
  return v;
}

// Sizes on both sides of the chunks and the tiles: terms past one chunk,
// outputs not a multiple of four, sets not a multiple of twelve, spare rows
// in the matrix and in the sets.
TEST(SetProduct, SameNumbersAsTheStraightSums) {
  struct Size {
    size_t n_in, n_out, nb, ld_extra, stride_extra;
  };
  const Size sizes[] = {{1, 1, 1, 0, 0},    {0, 3, 2, 1, 0},    {5, 3, 13, 2, 1},    {12, 8, 12, 0, 0},
                        {511, 9, 25, 0, 3}, {513, 7, 11, 1, 0}, {1030, 6, 49, 0, 0}, {300, 301, 37, 5, 2},
                        {4, 4, 0, 0, 0},    {64, 1, 24, 0, 7}};
  std::mt19937 gen(7);
  for (const Size& z : sizes) {
    const size_t ld = z.n_in + z.ld_extra, stride = z.n_in + z.stride_extra;
    const std::vector<float> m = random_values(ld * z.n_out, gen), u = random_values(stride * z.nb, gen);
    const std::vector<float> want = straight_product(m, ld, z.n_in, z.n_out, u, stride, z.nb);
    for (const TileArithmetic arithmetic : {TileArithmetic::Best, TileArithmetic::Separate}) {
      SetProductWork w;
      std::vector<float> got(z.nb * z.n_out, std::numeric_limits<float>::quiet_NaN());
      // Twice with the same work space: nothing of one call stays in the next.
      for (int round = 0; round < 2; ++round) {
        multiply_sets(m.data(), ld, z.n_in, z.n_out, u.data(), stride, z.nb, w, got.data(), arithmetic);
        EXPECT_TRUE(same_bytes(got, want)) << z.n_in << " x " << z.n_out << ", " << z.nb << " sets, separate "
                                           << (arithmetic == TileArithmetic::Separate);
      }
      // The sets packed in two parts and the outputs formed in pieces of
      // 1, 2 and 5 tiles, each piece with a work space of its own.
      const size_t nq = (z.nb + kSetLanes - 1) / kSetLanes;
      std::vector<double> ut(packed_size(z.n_in, z.nb));
      pack_sets(u.data(), stride, z.n_in, z.nb, 0, nq / 2, ut.data());
      pack_sets(u.data(), stride, z.n_in, z.nb, nq / 2, nq, ut.data());
      for (const size_t tiles : {1, 2, 5}) {
        std::vector<float> pieces(z.nb * z.n_out, std::numeric_limits<float>::quiet_NaN());
        for (size_t i0 = 0; i0 < z.n_out; i0 += tiles * kOutputTile) {
          SetProductWork own;
          multiply_packed(m.data(), ld, z.n_in, z.n_out, ut.data(), z.nb, i0, i0 + tiles * kOutputTile, own,
                          pieces.data(), arithmetic);
        }
        EXPECT_TRUE(same_bytes(pieces, want))
            << z.n_in << " x " << z.n_out << ", " << z.nb << " sets, pieces of " << tiles << " tiles";
      }
    }
  }
}

// Lines written to a report, kept in memory.
class Lines : public tal::OutputUnit {
 public:
  void put_line(std::string_view line) override { text.append(line).push_back('\n'); }
  std::string text;
};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// A simulation: its counts and switches.
struct SimulationCase {
  int nobs = 0, nh = 0, npri = 0, nsets = 0;
  bool correlated = false;   // KRDCV: errors correlated by V
  bool mean_errors = false;  // KRDET: errors shifted by ET
  bool printed = false;      // KPRSIM: every set printed
};

Header header_of(const SimulationCase& c) {
  Header h;
  h.NPAR = 2;
  h.NOBS = c.nobs;
  h.NH = c.nh;
  h.NQT = c.nobs - c.nh;
  h.NPRI = c.npri;
  h.NSETS = c.nsets;
  h.KRDCV = c.correlated ? 1 : 0;
  h.KRDET = c.mean_errors ? 1 : 0;
  h.KPRSIM = c.printed ? 1 : 0;
  return h;
}

// Arrays with the residuals, plotting positions and names a simulation
// reads; the matrices R, V and ET are the caller's.
Arrays arrays_of(const Header& h) {
  Arrays a = create_arrays(h);
  for (size_t i = 0; i < extent(a.ndat); ++i) {
    a.E[i] = static_cast<float>(i) - 1.5f;
    a.FRQ[i] = static_cast<float>(i);
    a.DID[i] = a.DID1[i] = "obs" + std::to_string(i);
  }
  return a;
}

// What a simulation leaves: the ordered sets of the scratch file, what it
// writes to the report and the plot data, and the squared correlations.
struct Simulated {
  std::vector<float> sets;
  std::string report, plot;
  std::vector<float> CE;
};

Simulated simulated(const Header& h, Arrays a, float vart, RandomState rng, int threads) {
  Simulated out;
  std::unique_ptr<std::FILE, FileCloser> scratch(std::tmpfile());
  EXPECT_TRUE(scratch);
  if (!scratch) return out;
  Lines report, plot;
  const Statistics st{};
  const Correlation r = simulate(h, a, vart, st, rng, scratch.get(), report, plot, threads);
  out.sets.resize(extent(h.NSETS) * extent(a.ndat));
  std::rewind(scratch.get());
  EXPECT_EQ(std::fread(out.sets.data(), sizeof(float), out.sets.size(), scratch.get()), out.sets.size());
  out.report = report.text;
  out.plot = plot.text;
  out.CE = r.CE;
  return out;
}

// Every ordered set, straight from the definition, one set at a time.
std::vector<float> straight_sets(const Header& h, const Arrays& a, float vart, RandomState rng) {
  const size_t ndat = extent(a.ndat), nobs = extent(a.nobs);
  std::vector<float> sets, u(ndat), b(nobs);
  for (long long k = 0; k < h.NSETS; ++k) {
    for (size_t i = 0; i < ndat; ++i) u[i] = static_cast<float>(vart * rndv(rng));
    if (h.KRDCV > 0) {
      for (size_t i = 0; i < nobs; ++i) {
        double sum = 0;
        for (size_t j = 0; j < nobs; ++j) sum += static_cast<double>(a.V[i + j * nobs]) * u[j];
        b[i] = static_cast<float>(sum);
      }
      for (size_t i = 0; i < nobs; ++i) u[i] = b[i];
    }
    if (h.KRDET > 0)
      for (size_t i = 0; i < nobs; ++i) u[i] = static_cast<float>(u[i] + static_cast<double>(a.ET[i]));
    std::vector<float> d(ndat);
    for (size_t i = 0; i < ndat; ++i) {
      double sum = 0;
      for (size_t j = 0; j < ndat; ++j) sum += static_cast<double>(a.R[j + i * ndat]) * u[j];
      d[i] = static_cast<float>(sum);
    }
    exchange_sorted(d);
    sets.insert(sets.end(), d.begin(), d.end());
  }
  return sets;
}

RandomState seeded(std::int32_t iseed) {
  RandomState rng;
  rng.iseed = iseed;
  return rng;
}

// Two observations, two sets, VART = 2, R = [1 1; 1 -1]: each set is
// {2 z1 + 2 z2, 2 z1 - 2 z2} sorted, z1 and z2 the set's two deviates.
TEST(Simulation, ASetIsTheScaledDeviatesThroughTheMatrixSorted) {
  const Header h = header_of({.nobs = 2, .nh = 2, .nsets = 2});
  Arrays a = arrays_of(h);
  a.R.assign({1.0f, 1.0f,     // d1 = u1 + u2
              1.0f, -1.0f});  // d2 = u1 - u2
  RandomState deviates = seeded(-4711);
  std::vector<float> want;
  for (int set = 0; set < 2; ++set) {
    const float u1 = static_cast<float>(2 * rndv(deviates)), u2 = static_cast<float>(2 * rndv(deviates));
    want.push_back(std::min(u1 + u2, u1 - u2));
    want.push_back(std::max(u1 + u2, u1 - u2));
  }
  for (const int threads : {1, 2}) EXPECT_EQ(simulated(h, a, 2.0f, seeded(-4711), threads).sets, want) << threads;
}

// With mean true errors ET = {10, -10} and R the identity, each set is
// {VART z1 + 10, VART z2 - 10} sorted: the shift comes before the matrix.
TEST(Simulation, MeanTrueErrorsShiftTheErrorsBeforeTheMatrix) {
  const Header h = header_of({.nobs = 2, .nh = 2, .nsets = 3, .mean_errors = true});
  Arrays a = arrays_of(h);
  a.R.assign({1.0f, 0.0f, 0.0f, 1.0f});
  a.ET = {10.0f, -10.0f};
  RandomState deviates = seeded(-99);
  std::vector<float> want;
  for (int set = 0; set < 3; ++set) {
    const float u1 = static_cast<float>(0.5 * rndv(deviates)), u2 = static_cast<float>(0.5 * rndv(deviates));
    want.push_back(static_cast<float>(u2 - 10.0));  // the smaller: about -10
    want.push_back(static_cast<float>(u1 + 10.0));  // the larger: about 10
  }
  EXPECT_EQ(simulated(h, a, 0.5f, seeded(-99), 1).sets, want);
}

// The whole simulation on random matrices at several thread counts (more
// threads than blocks among them): the ordered sets in the scratch file are
// those of the straight computation from the same deviates, and everything
// written is the same for every count.
TEST(Simulation, SetsOfTheStraightLoopsForEveryThreadCount) {
  struct Case {
    const char* what;
    SimulationCase simulation;
  };
  const Case cases[] = {
      {"correlated, shifted and printed; the last block holds an odd number of deviates",
       {.nobs = 257, .nh = 220, .npri = 2, .nsets = 151, .correlated = true, .mean_errors = true, .printed = true}},
      {"none of the options", {.nobs = 130, .nh = 130, .npri = 1, .nsets = 97}},
      {"two sets: they fill no block", {.nobs = 61, .nh = 40, .nsets = 2, .mean_errors = true, .printed = true}},
      {"three observations, correlated", {.nobs = 3, .nh = 3, .nsets = 49, .correlated = true}},
      {"observations past one range of outputs", {.nobs = 200, .nh = 150, .npri = 3, .nsets = 13, .printed = true}},
      {"no residuals: a block with no outputs", {.nobs = 0, .nh = 0, .nsets = 3, .printed = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Header h = header_of(c.simulation);
    Arrays base = arrays_of(h);
    const size_t ndat = extent(base.ndat), nobs = extent(base.nobs);
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> unit(-1, 1);
    for (size_t k = 0; k < ndat * ndat; ++k) base.R[k] = unit(gen);
    if (h.KRDCV > 0)
      for (size_t k = 0; k < nobs * nobs; ++k) base.V[k] = unit(gen) * 0.1f;
    if (h.KRDET > 0)
      for (size_t i = 0; i < nobs; ++i) base.ET[i] = unit(gen);
    for (size_t i = 0; i < ndat; ++i) base.E[i] = unit(gen);
    const float vart = 0.5f;
    const std::vector<float> want = straight_sets(h, base, vart, seeded(-12345));

    const Simulated one = simulated(h, base, vart, seeded(-12345), 1);
    EXPECT_TRUE(same_bytes(one.sets, want)) << "1 thread";
    for (const int threads : {2, 3, 16}) {
      const Simulated many = simulated(h, base, vart, seeded(-12345), threads);
      EXPECT_TRUE(same_bytes(many.sets, want)) << threads << " threads";
      EXPECT_EQ(many.report, one.report) << threads << " threads";
      EXPECT_EQ(many.plot, one.plot) << threads << " threads";
      EXPECT_TRUE(same_bytes(many.CE, one.CE)) << threads << " threads";
    }
  }
}

}  // namespace
}  // namespace quelt
