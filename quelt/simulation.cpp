#include "quelt/simulation.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "common/runtime/errors.hpp"

namespace quelt {

namespace {

constexpr size_t kBlock = 16;  // sets that share one pass over a matrix

typedef double v4d __attribute__((vector_size(32)));

// out[s*n_out + i] = sum over j < n_in of m[j + i*ld] * ut[j*kBlock + s], for
// all kBlock sets s: every sum runs over j in order, in double precision, and
// is rounded once to single. The vectors run across sets, never across the
// terms of one sum, so any vector width gives the same numbers.
// Unaligned access to four doubles as one vector.
typedef double v4du __attribute__((vector_size(32), aligned(8), may_alias));
#define LOAD4(p) (*reinterpret_cast<const v4du*>(p))
#define SAVE4(p, v) (*reinterpret_cast<v4du*>(p) = (v))

// out[s*n_out + i] = sum over j < n_in of m[j + i*ld] * ut[j*kBlock + s], for
// all kBlock sets s: every sum runs over j in order, in double precision, and
// is rounded once to single. The vectors run across sets, never across the
// terms of one sum, so any vector width gives the same numbers. Two output
// columns at a time share the loads of the deviates, and the eight
// accumulators stay in registers.
__attribute__((target_clones("avx2", "default")))
void apply_block(const float* m, size_t ld, size_t n_in, size_t n_out, const double* ut, float* out) {
  const auto put = [&](size_t i, const v4d& a0, const v4d& a1, const v4d& a2, const v4d& a3) {
    for (size_t s = 0; s < 4; ++s) {
      out[s * n_out + i] = static_cast<float>(a0[s]);
      out[(s + 4) * n_out + i] = static_cast<float>(a1[s]);
      out[(s + 8) * n_out + i] = static_cast<float>(a2[s]);
      out[(s + 12) * n_out + i] = static_cast<float>(a3[s]);
    }
  };
  size_t i = 0;
  for (; i + 1 < n_out; i += 2) {
    const float* c0 = m + i * ld;
    const float* c1 = c0 + ld;
    v4d a0 = {}, a1 = {}, a2 = {}, a3 = {}, b0 = {}, b1 = {}, b2 = {}, b3 = {};
    for (size_t j = 0; j < n_in; ++j) {
      const double* u = ut + j * kBlock;
      const v4d u0 = LOAD4(u), u1 = LOAD4(u + 4), u2 = LOAD4(u + 8), u3 = LOAD4(u + 12);
      const double m0 = c0[j], m1 = c1[j];
      a0 += m0 * u0;
      a1 += m0 * u1;
      a2 += m0 * u2;
      a3 += m0 * u3;
      b0 += m1 * u0;
      b1 += m1 * u1;
      b2 += m1 * u2;
      b3 += m1 * u3;
    }
    put(i, a0, a1, a2, a3);
    put(i + 1, b0, b1, b2, b3);
  }
  for (; i < n_out; ++i) {
    const float* c0 = m + i * ld;
    v4d a0 = {}, a1 = {}, a2 = {}, a3 = {};
    for (size_t j = 0; j < n_in; ++j) {
      const double* u = ut + j * kBlock;
      const double m0 = c0[j];
      a0 += m0 * LOAD4(u);
      a1 += m0 * LOAD4(u + 4);
      a2 += m0 * LOAD4(u + 8);
      a3 += m0 * LOAD4(u + 12);
    }
    put(i, a0, a1, a2, a3);
  }
}

void exchange_sort(std::span<float> v) {
  for (size_t i = 0; i < v.size(); ++i)
    for (size_t j = i; j < v.size(); ++j)
      if (v[j] < v[i]) std::swap(v[i], v[j]);
}

// out[s*n_out + i] = sum over j < n_in of m[j + i*ld] * u[s*stride + j] for
// the nb sets s: the plain loops one set at a time, or the sets of a block
// side by side (`ut` is the work space of that layout, unused lanes zero).
void apply(SetKernel kernel, const float* m, size_t ld, size_t n_in, size_t n_out, const float* u,
           size_t stride, size_t nb, std::vector<double>& ut, float* out) {
  if (kernel == SetKernel::Plain) {
    for (size_t s = 0; s < nb; ++s)
      for (size_t i = 0; i < n_out; ++i) {
        double sum = 0;
        for (size_t j = 0; j < n_in; ++j) sum += static_cast<double>(m[j + i * ld]) * u[s * stride + j];
        out[s * n_out + i] = static_cast<float>(sum);
      }
    return;
  }
  std::fill(ut.begin(), ut.end(), 0.0);
  for (size_t s = 0; s < nb; ++s)
    for (size_t j = 0; j < n_in; ++j) ut[j * kBlock + s] = u[s * stride + j];
  apply_block(m, ld, n_in, n_out, ut.data(), out);
}

[[noreturn]] void scratch_failed(const char* kind) {
  throw tal::InputError(kind, "(scratch file of the simulated sets)", 0, std::strerror(errno));
}

}  // namespace

void sort_values(std::span<float> v) {
  if (std::none_of(v.begin(), v.end(), [](float x) { return std::isnan(x); })) {
    std::sort(v.begin(), v.end());
    return;
  }
  std::vector<size_t> at;
  std::vector<float> vals;
  for (size_t i = 0; i < v.size(); ++i)
    if (!std::isnan(v[i])) {
      at.push_back(i);
      vals.push_back(v[i]);
    }
  std::sort(vals.begin(), vals.end());
  for (size_t k = 0; k < at.size(); ++k) v[at[k]] = vals[k];
}

long long limit_position(long long n, float c) {
  return static_cast<long long>(static_cast<long double>(n) * static_cast<long double>(c));
}

float correlation_probability(float ced2, std::span<const float> ce) {
  const size_t n = ce.size();
  size_t k = n;
  for (size_t p = 0; p < n; ++p)
    if (ced2 < ce[p]) {
      k = p + 1;
      break;
    }
  return static_cast<float>(static_cast<double>(k) / static_cast<double>(n));
}

Correlation simulate(const Header& h, Arrays& a, float vart, const Statistics& st, RandomState& rng,
                     std::FILE* scratch, tal::OutputUnit& report, tal::OutputUnit& plot, SetKernel kernel) {
  const size_t ndat = extent(a.ndat), nobs = extent(a.nobs);
  const long long nsets = h.NSETS;
  const bool correlated = h.KRDCV > 0, true_errors = h.KRDET > 0, print_sets = h.KPRSIM > 0;

  if (vart <= 0) vart = static_cast<float>(std::sqrt(static_cast<double>(st.SSQ) / (a.ndat - a.npar)));
  rng.ksave = 0;

  // Row i of V, needed along j, becomes column i.
  if (correlated)
    for (size_t i = 0; i < nobs; ++i)
      for (size_t j = i + 1; j < nobs; ++j) std::swap(a.V[i + j * nobs], a.V[j + i * nobs]);

  std::vector<float> u(kBlock * ndat), d(kBlock * ndat), buff3(kBlock * nobs);
  std::vector<double> ut(kBlock * std::max(ndat, size_t{1}));

  for (long long first = 1; first <= nsets; first += static_cast<long long>(kBlock)) {
    const size_t nb = static_cast<size_t>(std::min<long long>(static_cast<long long>(kBlock), nsets - first + 1));
    for (size_t s = 0; s < nb; ++s)
      for (size_t i = 0; i < ndat; ++i) u[s * ndat + i] = static_cast<float>(vart * rndv(rng));
    if (correlated) {
      apply(kernel, a.V.data(), nobs, nobs, nobs, u.data(), ndat, nb, ut, buff3.data());
      for (size_t s = 0; s < nb; ++s)
        for (size_t i = 0; i < nobs; ++i) u[s * ndat + i] = buff3[s * nobs + i];
    }
    if (true_errors)
      for (size_t s = 0; s < nb; ++s)
        for (size_t i = 0; i < nobs; ++i)
          u[s * ndat + i] = static_cast<float>(u[s * ndat + i] + static_cast<double>(a.ET[i]));
    apply(kernel, a.R.data(), ndat, ndat, ndat, u.data(), ndat, nb, ut, d.data());

    // Each set in order: report, sort, moments, scratch record.
    for (size_t s = 0; s < nb; ++s) {
      const std::span<float> ds(&d[s * ndat], ndat);
      if (print_sets) write_simulated_set(report, static_cast<std::int32_t>(first + static_cast<long long>(s)), a, ds);
      if (kernel == SetKernel::Plain) exchange_sort(ds);
      else sort_values(ds);
      for (size_t i = 0; i < ndat; ++i) {
        a.DM[i] = static_cast<float>(a.DM[i] + static_cast<double>(ds[i]));
        a.DV[i] = static_cast<float>(a.DV[i] + static_cast<double>(ds[i]) * ds[i]);
      }
      if (ndat > 0 && std::fwrite(ds.data(), sizeof(float), ndat, scratch) != ndat) scratch_failed("write error");
      if (print_sets) write_ordered_set(report, a, ds);
    }
  }

  // Moments over the sets.
  const double n = static_cast<double>(nsets);
  double smean = 0;
  for (size_t i = 0; i < ndat; ++i) {
    a.DM[i] = static_cast<float>(a.DM[i] * (1.0 / n));
    smean += a.DM[i];
    const double var = (a.DV[i] - n * static_cast<double>(a.DM[i]) * a.DM[i]) * (1.0 / (n - 1.0));
    // One set has no spread: its standard deviation is undefined.
    a.DV[i] = nsets > 1 ? static_cast<float>(std::sqrt(var)) : std::numeric_limits<float>::quiet_NaN();
  }
  smean = smean / static_cast<double>(a.ndat);
  write_moments(report, a);
  write_plot_data(plot, a);

  double sdm2 = 0;
  for (size_t i = 0; i < ndat; ++i) sdm2 += (a.DM[i] - smean) * (a.DM[i] - smean);

  std::vector<float> ce(static_cast<size_t>(nsets));
  std::rewind(scratch);
  std::vector<float> rec(ndat);
  for (long long k = 0; k < nsets; ++k) {
    if (ndat > 0 && std::fread(rec.data(), sizeof(float), ndat, scratch) != ndat) scratch_failed("read error");
    double sum = 0;
    for (size_t i = 0; i < ndat; ++i) sum += rec[i];
    const double dbar = sum * (1.0 / static_cast<double>(a.ndat));
    double cross = 0, sdd = 0;
    for (size_t i = 0; i < ndat; ++i) {
      cross += (rec[i] - dbar) * (a.DM[i] - smean);
      sdd += (rec[i] - dbar) * (rec[i] - dbar);
    }
    ce[static_cast<size_t>(k)] = static_cast<float>(cross * cross / (sdd * sdm2));
  }
  if (kernel == SetKernel::Plain) exchange_sort(ce);
  else sort_values(ce);

  Correlation c;
  const auto limit = [&](float factor) {
    const long long k = limit_position(nsets, factor);
    return k >= 1 && k <= nsets ? static_cast<float>(std::sqrt(static_cast<double>(ce[static_cast<size_t>(k - 1)])))
                                : std::numeric_limits<float>::quiet_NaN();
  };
  c.CL99 = limit(0.99f);
  c.CL95 = limit(0.95f);
  c.CL90 = limit(0.90f);

  double cross = 0, see = 0;
  for (size_t i = 0; i < ndat; ++i) {
    cross += (a.E[i] - static_cast<double>(st.EM)) * (a.DM[i] - smean);
    see += (a.E[i] - static_cast<double>(st.EM)) * (a.E[i] - static_cast<double>(st.EM));
  }
  const float ced2 = static_cast<float>(cross * cross / (see * sdm2));
  c.PROB = correlation_probability(ced2, ce);
  c.CED = static_cast<float>(std::sqrt(static_cast<double>(ced2)));
  return c;
}

}  // namespace quelt
