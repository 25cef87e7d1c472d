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
  const Size sizes[] = {{1, 1, 1, 0, 0},   {0, 3, 2, 1, 0},      {5, 3, 13, 2, 1},   {12, 8, 12, 0, 0},
                        {511, 9, 25, 0, 3}, {513, 7, 11, 1, 0},  {1030, 6, 49, 0, 0}, {300, 301, 37, 5, 2},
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
        EXPECT_TRUE(same_bytes(pieces, want)) << z.n_in << " x " << z.n_out << ", " << z.nb << " sets, pieces of "
                                              << tiles << " tiles";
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

// The whole simulation on random matrices, with correlated errors and mean
// true errors, at several thread counts (more threads than blocks among
// them): the ordered sets in the scratch file are those of a straight
// computation from the same deviates, and everything written is the same
// for every count.
// Also without them and without printing, with sets that fill no block and
// a last block of one set, observations past one range of outputs, and
// none at all.
TEST(Simulation, SetsOfTheStraightLoopsForEveryThreadCount) {
  struct Case {
    int nobs, nh, npri, nsets, krdcv, krdet, kprsim;
  };
  const Case cases[] = {{257, 220, 2, 151, 1, 1, 1},  // the last block holds an odd number of deviates
                        {130, 130, 1, 97, 0, 0, 0},   {61, 40, 0, 2, 0, 1, 1},
                        {3, 3, 0, 49, 1, 0, 0},       {200, 150, 3, 13, 0, 0, 1},
                        {0, 0, 0, 3, 0, 0, 1}};  // no residuals: a block with no outputs
  for (const Case& c : cases) {
    Header h;
    h.NPAR = 2;
    h.NOBS = c.nobs;
    h.NH = c.nh;
    h.NQT = c.nobs - c.nh;
    h.NPRI = c.npri;
    h.NSETS = c.nsets;
    h.KRDCV = c.krdcv;
    h.KRDET = c.krdet;
    h.KPRSIM = c.kprsim;
    Arrays base = create_arrays(h);
    const size_t ndat = extent(base.ndat), nobs = extent(base.nobs);
    std::mt19937 gen(3);
    std::uniform_real_distribution<float> unit(-1, 1);
    for (size_t k = 0; k < ndat * ndat; ++k) base.R[k] = unit(gen);
    if (c.krdcv > 0)
      for (size_t k = 0; k < nobs * nobs; ++k) base.V[k] = unit(gen) * 0.1f;
    if (c.krdet > 0)
      for (size_t i = 0; i < nobs; ++i) base.ET[i] = unit(gen);
    for (size_t i = 0; i < ndat; ++i) {
      base.E[i] = unit(gen);
      base.FRQ[i] = static_cast<float>(i);
      base.DID[i] = base.DID1[i] = "obs" + std::to_string(i);
    }
    Statistics st{};
    const float vart = 0.5f;
    RandomState seeded;
    seeded.iseed = -12345;

    // The straight computation of every ordered set.
    std::vector<float> want;
    {
      RandomState rng = seeded;
      std::vector<float> u(ndat), b(nobs);
      for (long long k = 0; k < h.NSETS; ++k) {
        for (size_t i = 0; i < ndat; ++i) u[i] = static_cast<float>(vart * rndv(rng));
        if (c.krdcv > 0) {
          for (size_t i = 0; i < nobs; ++i) {
            double sum = 0;
            for (size_t j = 0; j < nobs; ++j) sum += static_cast<double>(base.V[i + j * nobs]) * u[j];
            b[i] = static_cast<float>(sum);
          }
          for (size_t i = 0; i < nobs; ++i) u[i] = b[i];
        }
        if (c.krdet > 0)
          for (size_t i = 0; i < nobs; ++i) u[i] = static_cast<float>(u[i] + static_cast<double>(base.ET[i]));
        std::vector<float> d(ndat);
        for (size_t i = 0; i < ndat; ++i) {
          double sum = 0;
          for (size_t j = 0; j < ndat; ++j) sum += static_cast<double>(base.R[j + i * ndat]) * u[j];
          d[i] = static_cast<float>(sum);
        }
        exchange_sorted(d);
        want.insert(want.end(), d.begin(), d.end());
      }
    }

    std::string first_report, first_plot;
    std::vector<float> first_ce;
    for (const int threads : {1, 2, 3, 16}) {
      Arrays a = base;
      RandomState rng = seeded;
      std::unique_ptr<std::FILE, FileCloser> scratch(std::tmpfile());
      ASSERT_TRUE(scratch);
      Lines report, plot;
      const Correlation r = simulate(h, a, vart, st, rng, scratch.get(), report, plot, threads);
      std::vector<float> sets(want.size());
      std::rewind(scratch.get());
      ASSERT_EQ(std::fread(sets.data(), sizeof(float), sets.size(), scratch.get()), sets.size());
      const std::string at = std::to_string(c.nobs) + " observations, " + std::to_string(c.nsets) + " sets, " +
                             std::to_string(threads) + " threads";
      EXPECT_TRUE(same_bytes(sets, want)) << at;
      if (threads == 1) {
        first_report = report.text;
        first_plot = plot.text;
        first_ce = r.CE;
        continue;
      }
      EXPECT_EQ(report.text, first_report) << at;
      EXPECT_EQ(plot.text, first_plot) << at;
      EXPECT_TRUE(same_bytes(r.CE, first_ce)) << at;
    }
  }
}

}  // namespace
}  // namespace quelt
