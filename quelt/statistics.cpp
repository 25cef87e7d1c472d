#include "quelt/statistics.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <limits>
#include <utility>
#include <vector>

#include "common/numeric/lanes.hpp"
#include "common/runtime/threads.hpp"
#include "quelt/normal.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quelt {

using tal::Doubles4;
using tal::Floats4u;

namespace {

// Four single values from an address that need not be aligned, widened
// (through a reference: a returned vector of this width would change the ABI
// outside the AVX2 clone).
[[gnu::always_inline]] inline void load4(const float* p, Doubles4& out) {
  out = __builtin_convertvector(*reinterpret_cast<const Floats4u*>(p), Doubles4);
}

// V = Ws V, with V the square root S of the error covariance and Ws the
// weighting of the errors (W on the head rows, WQ on the rows of the other
// observations), so that S_w z has the covariance Ws S S' Ws' of the weighted
// errors. Every column is weighted, the cross blocks with the rest of their
// rows. The fast form walks WQ down its columns (each sum still over k in
// order) and shares the columns of V among the threads.
template <Kernel K>
void weight_covariance_root(Arrays& a, int threads) {
  const size_t nh = extent(a.nh), nqt = extent(a.nqt), nobs = extent(a.nobs);
  const auto columns = [&](size_t begin, size_t end) {
    std::vector<double> other(nqt);
    for (size_t j = begin; j < end; ++j) {
      float* col = &a.V[j * nobs];
      for (size_t i = 0; i < nh; ++i) col[i] = static_cast<float>(static_cast<double>(a.W[i]) * col[i]);
      if (nqt == 0) continue;
      // Row q of WQ applied to the rows of the other observations; the sums
      // of a column are all formed before any is stored.
      if constexpr (K == Kernel::Plain) {
        for (size_t q = 0; q < nqt; ++q) {
          double s = 0;
          for (size_t k = 0; k < nqt; ++k) s += static_cast<double>(a.WQ[q + k * nqt]) * col[nh + k];
          other[q] = s;
        }
      } else {
        std::fill(other.begin(), other.end(), 0.0);
        for (size_t k = 0; k < nqt; ++k) {
          const double c = col[nh + k];
          const float* wq = &a.WQ[k * nqt];
          for (size_t q = 0; q < nqt; ++q) other[q] += static_cast<double>(wq[q]) * c;
        }
      }
      for (size_t q = 0; q < nqt; ++q) col[nh + q] = static_cast<float>(other[q]);
    }
  };
  if constexpr (K == Kernel::Plain) columns(0, nobs);
  else tal::parallel_for(threads, nobs, 16, columns);
}

// X0(j,q) = sum over k of X(j,NH+k) WQ(q,k): the sensitivities of the other
// observations weighted by the rows of WQ, held in double until stored.
template <Kernel K>
void weight_full_sensitivities(Arrays& a, int threads) {
  const size_t npar = extent(a.npar), nh = extent(a.nh), nqt = extent(a.nqt);
  std::vector<float> x0(npar * nqt);
  if constexpr (K == Kernel::Plain) {
    for (size_t q = 0; q < nqt; ++q)
      for (size_t j = 0; j < npar; ++j) {
        double s = 0;
        for (size_t k = 0; k < nqt; ++k) s += static_cast<double>(a.X[j + (nh + k) * npar]) * a.WQ[q + k * nqt];
        x0[j + q * npar] = static_cast<float>(s);
      }
  } else {
    // Column k of WQ at a time, every sum still over k in order; the threads
    // take ranges of q.
    tal::parallel_for(threads, nqt, 64, [&](size_t begin, size_t end) {
      std::vector<double> acc(npar * (end - begin), 0.0);
      for (size_t k = 0; k < nqt; ++k) {
        const float* xk = &a.X[(nh + k) * npar];
        const float* wq = &a.WQ[k * nqt];
        for (size_t q = begin; q < end; ++q) {
          const double w = wq[q];
          double* s = &acc[(q - begin) * npar];
          for (size_t j = 0; j < npar; ++j) s[j] += static_cast<double>(xk[j]) * w;
        }
      }
      for (size_t i = 0; i < acc.size(); ++i) x0[begin * npar + i] = static_cast<float>(acc[i]);
    });
  }
  std::copy(x0.begin(), x0.end(), a.X.begin() + static_cast<std::ptrdiff_t>(nh * npar));
}

// ET(NH+q) = sum over k of WQ(q,k) ET(NH+k).
template <Kernel K>
void weight_full_true_errors(Arrays& a) {
  const size_t nh = extent(a.nh), nqt = extent(a.nqt);
  std::vector<double> et(nqt, 0.0);
  if constexpr (K == Kernel::Plain) {
    for (size_t q = 0; q < nqt; ++q) {
      double s = 0;
      for (size_t k = 0; k < nqt; ++k) s += static_cast<double>(a.WQ[q + k * nqt]) * a.ET[nh + k];
      et[q] = s;
    }
  } else {
    for (size_t k = 0; k < nqt; ++k) {
      const double e = a.ET[nh + k];
      const float* wq = &a.WQ[k * nqt];
      for (size_t q = 0; q < nqt; ++q) et[q] += static_cast<double>(wq[q]) * e;
    }
  }
  for (size_t q = 0; q < nqt; ++q) a.ET[nh + q] = static_cast<float>(et[q]);
}

// The rows i0 .. i0+ni-1 (ni <= 4) of the hat matrix against the columns
// j0 .. j0+7: acc[ii][jj] = sum over p of T(p,j0+jj) X(p,i0+ii), the sum over
// p in order, in double precision, as the plain loops form it; the vectors
// run across j, never across the terms of one sum. T is held as tt(j,p) with
// leading extent ldt (columns past NDAT zero); rows past NDAT repeat the last.
// Stores the elements with j >= i and j < NDAT, each with its mirror.
__attribute__((target_clones("avx2", "default"))) void hat_tile(const float* x, size_t npar, const float* tt,
                                                                size_t ldt, size_t ndat, double rv, size_t i0,
                                                                size_t ni, size_t j0, float* r) {
  const float* c[4];
  for (size_t ii = 0; ii < 4; ++ii) c[ii] = x + std::min(i0 + ii, ndat - 1) * npar;
  Doubles4 a0 = {}, a1 = {}, b0 = {}, b1 = {}, d0 = {}, d1 = {}, e0 = {}, e1 = {};
  const float* t = tt + j0;
  for (size_t p = 0; p < npar; ++p, t += ldt) {
    Doubles4 t0, t1;
    load4(t, t0);
    load4(t + 4, t1);
    const double x0 = c[0][p], x1 = c[1][p], x2 = c[2][p], x3 = c[3][p];
    a0 += t0 * x0;
    a1 += t1 * x0;
    b0 += t0 * x1;
    b1 += t1 * x1;
    d0 += t0 * x2;
    d1 += t1 * x2;
    e0 += t0 * x3;
    e1 += t1 * x3;
  }
  const Doubles4 lo[4] = {a0, b0, d0, e0}, hi[4] = {a1, b1, d1, e1};
  for (size_t ii = 0; ii < ni; ++ii) {
    const size_t i = i0 + ii;
    for (size_t jj = 0; jj < 8; ++jj) {
      const size_t j = j0 + jj;
      if (j < i || j >= ndat) continue;
      const float v = static_cast<float>(rv * (jj < 4 ? lo[ii][jj] : hi[ii][jj - 4]));
      r[j + i * ndat] = v;
      r[i + j * ndat] = v;
    }
  }
}

// Asks the system for large pages behind the part of [p, p + bytes) that
// whole pages cover, before anything is written there. The threads that
// first write a large matrix then take a few faults of 2 MB instead of
// thousands of 4 KB, which in a virtual machine wait on one another for the
// lock of the page table; walking the matrix later misses the address cache
// less often too. Only a request: without it nothing changes but the time.
void advise_large_pages([[maybe_unused]] void* p, [[maybe_unused]] size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kPage = 4096;
  const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(p) + kPage - 1) / kPage * kPage;
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + bytes) / kPage * kPage;
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

}  // namespace

template <Kernel K>
void weight(const Header& h, Arrays& a, int threads) {
  const size_t npar = extent(a.npar), nh = extent(a.nh), nqt = extent(a.nqt), nobs = extent(a.nobs);
  const bool true_errors = h.KRDET > 0, covariance = h.KRDCV > 0;

  for (size_t i = 0; i < nh; ++i) {
    const float t = a.W[i];
    for (size_t j = 0; j < npar; ++j) a.X[j + i * npar] = t * a.X[j + i * npar];
    if (true_errors) a.ET[i] = t * a.ET[i];
  }

  if (nqt > 0) {
    // Row q of WQ applied to the sensitivities of the other observations.
    weight_full_sensitivities<K>(a, threads);
    if (true_errors) weight_full_true_errors<K>(a);
  }

  if (covariance) weight_covariance_root<K>(a, threads);

  for (size_t k = 0; k < extent(a.npri); ++k)
    for (size_t j = 0; j < npar; ++j) a.X[j + (nobs + k) * npar] = a.PRM[j + k * npar] * a.WP[k];

  const size_t nprf = extent(a.nprf), first = nobs + extent(a.npri);
  for (size_t i = 0; i < nprf; ++i)
    for (size_t k = 0; k < nprf; ++k) {
      const std::int32_t p = a.NIPR[k];  // checked to lie in 1..NPAR when read
      a.X[static_cast<size_t>(p - 1) + (first + i) * npar] = a.WTPS[k + i * nprf];
    }
}

template <Kernel K>
void hat_matrix(Arrays& a, double varc, int threads) {
  const size_t npar = extent(a.npar), ndat = extent(a.ndat);
  const double rv = 1.0 / varc;
  if constexpr (K == Kernel::Plain) {
    // T(p,i) = sum over k of X(k,i) COV(k,p), rounded to single after every
    // addition; held as Tt(i,p) so that the second product runs along i.
    std::vector<float> tt(ndat * npar);
    for (size_t i = 0; i < ndat; ++i)
      for (size_t p = 0; p < npar; ++p) {
        float t = 0;
        for (size_t k = 0; k < npar; ++k)
          t = static_cast<float>(t + static_cast<double>(a.X[k + i * npar]) * a.COV[k + p * npar]);
        tt[i + p * ndat] = t;
      }
    std::vector<double> acc(ndat);
    for (size_t i = 0; i < ndat; ++i) {
      for (size_t j = i; j < ndat; ++j) acc[j] = 0;
      for (size_t p = 0; p < npar; ++p) {
        const double x = a.X[p + i * npar];
        const float* t = tt.data() + p * ndat;
        for (size_t j = i; j < ndat; ++j) acc[j] += static_cast<double>(t[j]) * x;
      }
      for (size_t j = i; j < ndat; ++j) {
        const float r = static_cast<float>(rv * acc[j]);
        a.R[j + i * ndat] = r;
        a.R[i + j * ndat] = r;
      }
    }
  } else {
    if (ndat == 0) return;
    advise_large_pages(a.R.data(), a.R.size() * sizeof(float));
    // Tt(i,p) as above, its columns padded with zeros to whole tiles.
    const size_t ldt = (ndat + 7) / 8 * 8;
    std::vector<float> tt(ldt * npar, 0.0f);
    tal::parallel_for(threads, ndat, 256, [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i)
        for (size_t p = 0; p < npar; ++p) {
          float t = 0;
          for (size_t k = 0; k < npar; ++k)
            t = static_cast<float>(t + static_cast<double>(a.X[k + i * npar]) * a.COV[k + p * npar]);
          tt[i + p * ldt] = t;
        }
    });
    // Panels of 16 rows of the upper triangle, the longest first, taken by
    // whichever thread is free; within a panel the four tiles of 4 rows that
    // share 8 columns are formed one after the other, so that their mirrored
    // stores fill whole cache lines together. Each element is one tile's sum:
    // the split is of the output, never of a sum.
    constexpr size_t kPanel = 16;
    const size_t panels = (ndat + kPanel - 1) / kPanel;
    tal::parallel_for(threads, panels, 1, [&](size_t begin, size_t end) {
      for (size_t b = begin; b < end; ++b) {
        const size_t i0 = b * kPanel, i1 = std::min(ndat, i0 + kPanel);
        for (size_t j0 = i0 / 8 * 8; j0 < ndat; j0 += 8)
          for (size_t s = i0; s < i1; s += 4)
            hat_tile(a.X.data(), npar, tt.data(), ldt, ndat, rv, s, std::min<size_t>(4, i1 - s), j0, a.R.data());
      }
    });
  }
}

template void weight<Kernel::Plain>(const Header&, Arrays&, int);
template void weight<Kernel::Fast>(const Header&, Arrays&, int);
template void hat_matrix<Kernel::Plain>(Arrays&, double, int);
template void hat_matrix<Kernel::Fast>(Arrays&, double, int);

namespace {

// EM, SSQ and SLP.
Statistics residual_moments(const Arrays& a) {
  const size_t ndat = extent(a.ndat);
  Statistics s;
  float sum = 0, ssq = 0;
  double sum_f = 0, sum_ef = 0;
  for (size_t i = 0; i < ndat; ++i) {
    sum = static_cast<float>(sum + static_cast<double>(a.E[i]));
    ssq = static_cast<float>(ssq + static_cast<double>(a.E[i]) * a.E[i]);
    sum_f += a.F[i];
    sum_ef += static_cast<double>(a.E[i]) * a.F[i];
  }
  const double n = static_cast<double>(a.ndat);
  s.EM = static_cast<float>(sum / n);
  s.SSQ = ssq;
  const double fbar = sum_f / n;
  double sxx = 0;
  for (size_t i = 0; i < ndat; ++i) sxx += (a.F[i] - fbar) * (a.F[i] - fbar);
  s.SLP = static_cast<float>((sum_ef - static_cast<double>(s.EM) * sum_f) / sxx);
  return s;
}

}  // namespace

template <Kernel K>
Statistics residual_statistics(const Arrays& a, int threads) {
  const size_t ndat = extent(a.ndat);
  Statistics s = residual_moments(a);
  float qint = 0;
  if constexpr (K == Kernel::Plain) {
    for (size_t i = 0; i < ndat; ++i) {
      double p = 0;
      const float* r = &a.R[i * ndat];
      for (size_t j = 0; j < ndat; ++j) p += static_cast<double>(r[j]) * a.E[j];
      qint = static_cast<float>(qint + p * p);
    }
  } else {
    // The projections of the columns, eight side by side (each sum over j
    // in order) and on several threads; then their squares in order.
    std::vector<double> proj(ndat);
    tal::parallel_for(threads, (ndat + 7) / 8, 16, [&](size_t begin, size_t end) {
      for (size_t b = begin; b < end; ++b) {
        const size_t i0 = b * 8, ni = std::min<size_t>(8, ndat - i0);
        double p[8] = {};
        const float* r[8];
        for (size_t ii = 0; ii < 8; ++ii) r[ii] = &a.R[std::min(i0 + ii, ndat - 1) * ndat];
        for (size_t j = 0; j < ndat; ++j) {
          const double e = a.E[j];
          for (size_t ii = 0; ii < 8; ++ii) p[ii] += static_cast<double>(r[ii][j]) * e;
        }
        for (size_t ii = 0; ii < ni; ++ii) proj[i0 + ii] = p[ii];
      }
    });
    for (size_t i = 0; i < ndat; ++i) qint = static_cast<float>(qint + proj[i] * proj[i]);
  }
  s.QINT = qint;
  return s;
}

Statistics residual_statistics(const Arrays& a, const HatColumns& hat, int threads) {
  // The statistics of E, then QINT from the columns of the hat matrix, each
  // projection summed over j in order as from the held matrix.
  const size_t ndat = extent(a.ndat);
  Statistics s = residual_moments(a);
  constexpr size_t kPanel = 64;
  std::vector<double> proj(ndat);
  tal::parallel_for(threads, (ndat + kPanel - 1) / kPanel, 1, [&](size_t begin, size_t end) {
    std::vector<float> panel(kPanel * ndat);
    for (size_t b = begin; b < end; ++b) {
      const size_t i0 = b * kPanel, ni = std::min(kPanel, ndat - i0);
      hat.columns(i0, ni, false, panel.data(), ndat);
      for (size_t c0 = 0; c0 < ni; c0 += 8) {
        double p[8] = {};
        const float* r[8];
        for (size_t ii = 0; ii < 8; ++ii) r[ii] = &panel[std::min(c0 + ii, ni - 1) * ndat];
        for (size_t j = 0; j < ndat; ++j) {
          const double e = a.E[j];
          for (size_t ii = 0; ii < 8; ++ii) p[ii] += static_cast<double>(r[ii][j]) * e;
        }
        for (size_t ii = 0; ii < 8 && c0 + ii < ni; ++ii) proj[i0 + c0 + ii] = p[ii];
      }
    }
  });
  float qint = 0;
  for (size_t i = 0; i < ndat; ++i) qint = static_cast<float>(qint + proj[i] * proj[i]);
  s.QINT = qint;
  return s;
}

template <Kernel K>
void identity_minus_hat(Arrays& a, int threads) {
  const size_t ndat = extent(a.ndat);
  if constexpr (K == Kernel::Plain) {
    for (float& r : a.R) r = -r;
    for (size_t i = 0; i < ndat; ++i) a.R[i + i * ndat] = static_cast<float>(a.R[i + i * ndat] + 1.0);
  } else {
    // A column at a time, the columns shared among the threads.
    tal::parallel_for(threads, ndat, 64, [&](size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) {
        float* r = &a.R[i * ndat];
        for (size_t j = 0; j < ndat; ++j) r[j] = -r[j];
        r[i] = static_cast<float>(r[i] + 1.0);
      }
    });
  }
}

void plotting_positions(Arrays& a) {
  const size_t ndat = extent(a.ndat);
  const double step = 1.0 / static_cast<double>(a.ndat);
  for (size_t i = 0; i < ndat; ++i) {
    a.DM[i] = 0;
    a.DV[i] = 0;
    a.FRQ[i] = static_cast<float>((static_cast<double>(i + 1) - 0.5) * step);
    a.BUFF2[i] = normal_deviate(a.FRQ[i]);
    a.FRQ[i] = static_cast<float>(100.0 * a.FRQ[i]);
  }
}

namespace {

// The minima of E over ranges of positions, as a binary tree, for finding
// the next position whose value is strictly smaller than a given one. A NaN
// is held as +infinity, which no value exceeds: like a NaN, it is never
// found smaller than anything.
class Minima {
 public:
  explicit Minima(const std::vector<float>& e) {
    while (size_ < e.size()) size_ *= 2;
    min_.assign(2 * size_, kNone);
    for (size_t i = 0; i < e.size(); ++i) min_[size_ + i] = std::isnan(e[i]) ? kNone : e[i];
    for (size_t n = size_ - 1; n >= 1; --n) min_[n] = std::min(min_[2 * n], min_[2 * n + 1]);
  }
  void set(size_t i, float v) {
    size_t n = size_ + i;
    min_[n] = v;
    for (n /= 2; n >= 1; n /= 2) min_[n] = std::min(min_[2 * n], min_[2 * n + 1]);
  }
  // The first position at or after `from` whose value is smaller than v, or
  // none (the size of the tree).
  size_t first_below(size_t from, float v) const {
    if (from >= size_) return size_;
    size_t n = size_ + from;
    if (min_[n] < v) return from;
    // Up while n is a right child or its right sibling holds nothing smaller.
    while (true) {
      if (n % 2 == 0 && min_[n + 1] < v) {
        n = n + 1;
        break;
      }
      n /= 2;
      if (n <= 1) return size_;
    }
    while (n < size_) n = min_[2 * n] < v ? 2 * n : 2 * n + 1;
    return n - size_;
  }
  size_t none() const { return size_; }

 private:
  static constexpr float kNone = std::numeric_limits<float>::infinity();
  size_t size_ = 1;
  std::vector<float> min_;
};

// The exchange sort of E, only E and the positions `at` that the values came
// from exchanged; the names and symbols follow afterwards. The fast form finds
// each exchange by a search of the tree in place of the comparisons that
// exchange nothing: in pass i the next exchange is at the first j after the
// last one with E(j) < E(i), E(i) as it is then. So the result is the
// exchange sort's bit for bit, ties and NaNs included. Past a budget of
// exchanges (residuals in no particular order take about NDAT^2 / 4), the
// remaining passes are the plain ones.
void exchange_sort_positions(std::vector<float>& e, std::vector<std::uint32_t>& at) {
  const size_t ndat = e.size();
  const auto exchange = [&](size_t i, size_t j) {
    std::swap(e[i], e[j]);
    std::swap(at[i], at[j]);
  };
  Minima tree(e);
  const size_t budget = 64 * ndat;
  size_t exchanges = 0, i = 0;
  for (; i < ndat && exchanges <= budget; ++i) {
    if (std::isnan(e[i])) continue;
    for (size_t j = tree.first_below(i + 1, e[i]); j < ndat; j = tree.first_below(j + 1, e[i])) {
      exchange(i, j);
      tree.set(j, e[j]);
      ++exchanges;
    }
    tree.set(i, std::numeric_limits<float>::infinity());
  }
  for (; i < ndat; ++i)
    for (size_t j = i; j < ndat; ++j)
      if (e[j] < e[i]) exchange(i, j);
}

}  // namespace

template <Kernel K>
void sort_residuals(Arrays& a) {
  const size_t ndat = extent(a.ndat);
  if constexpr (K == Kernel::Plain) {
    for (size_t i = 0; i < ndat; ++i)
      for (size_t j = i; j < ndat; ++j)
        if (a.E[j] < a.E[i]) {
          std::swap(a.E[i], a.E[j]);
          std::swap(a.DID1[i], a.DID1[j]);
          std::swap(a.ISYM1[i], a.ISYM1[j]);
        }
  } else {
    // at[k]: the position in reading order of the value that ends at k.
    std::vector<std::uint32_t> at(ndat);
    for (size_t i = 0; i < ndat; ++i) at[i] = static_cast<std::uint32_t>(i);
    // Where no two values compare equal and none is a NaN, the exchange sort
    // is a sort by a strict total order: each value ends at its rank, and its
    // name and symbol, exchanged with it every time, end there with it. That
    // permutation is the one any sort finds. Otherwise the exchanges are
    // made, on the values and positions alone.
    const bool nan = std::any_of(a.E.begin(), a.E.end(), [](float x) { return std::isnan(x); });
    bool distinct = !nan;
    if (distinct) {
      std::sort(at.begin(), at.end(), [&](std::uint32_t x, std::uint32_t y) { return a.E[x] < a.E[y]; });
      for (size_t k = 1; k < ndat && distinct; ++k) distinct = a.E[at[k - 1]] != a.E[at[k]];
    }
    std::vector<float> e(ndat);
    if (distinct) {
      for (size_t k = 0; k < ndat; ++k) e[k] = a.E[at[k]];
    } else {
      for (size_t i = 0; i < ndat; ++i) at[i] = static_cast<std::uint32_t>(i);
      e.assign(a.E.begin(), a.E.end());
      exchange_sort_positions(e, at);
    }
    std::vector<std::string> names(ndat);
    std::vector<std::int32_t> symbols(ndat);
    for (size_t k = 0; k < ndat; ++k) {
      names[k] = std::move(a.DID1[at[k]]);
      symbols[k] = a.ISYM1[at[k]];
    }
    a.E.swap(e);
    a.DID1.swap(names);
    a.ISYM1.swap(symbols);
  }
}

template Statistics residual_statistics<Kernel::Plain>(const Arrays&, int);
template Statistics residual_statistics<Kernel::Fast>(const Arrays&, int);
template void identity_minus_hat<Kernel::Plain>(Arrays&, int);
template void identity_minus_hat<Kernel::Fast>(Arrays&, int);
template void sort_residuals<Kernel::Plain>(Arrays&);
template void sort_residuals<Kernel::Fast>(Arrays&);

}  // namespace quelt
