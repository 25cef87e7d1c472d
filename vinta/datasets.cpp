/*
 * Turns the fixed-column records of the four data sets into the arrays that the nonlinearity
 * measures work on. The header's counts become extents, the memory they lead to is checked, and
 * each reading function then fills its array to the length that those extents give. A function
 * takes its record from wherever the reader stands, so the calls must follow the file's order. Two
 * of them also derive arrays: the full weights are packed down to the observations that take part,
 * and the fast build keeps a transposed copy of the sensitivities.
 */
#include "vinta/datasets.hpp"

#include <algorithm>
#include <new>
#include <utility>

#include "common/input/array_reads.hpp"
#include "common/input/fields.hpp"
#include "common/input/fixed_lists.hpp"
#include "common/report/layout.hpp"
#include "common/runtime/errors.hpp"
#include "common/runtime/memory.hpp"
#include "vinta/kernel.hpp"

namespace vinta {

namespace {

using tal::Chars;
using tal::FormatReader;
using tal::Layout;
using namespace layouts;

// One record of `n` values into values[0..n-1], an array of a sample.
template <typename T>
void read_list(tal::LineReader& in, const Layout& layout, T* values, size_t n) {
  // One reader serves all n values, so the layout runs on over as many lines as they need. The
  // array must already have its n elements; nothing is resized here.
  FormatReader r(in, layout);
  for (size_t i = 0; i < n; ++i) r.get(values[i]);
  r.finish();
}

}  // namespace

Header read_header(tal::LineReader& b1) {
  Header h;
  tal::read(b1, kHeader, {&h.NPAR, &h.NOBS, &h.NQT, &h.NPRI, &h.NPRF, &h.VARC, &h.CFR});
  return h;
}

namespace {

// The memory of the arrays of the regression, and the counts that it names.
std::pair<std::string, double> regression_memory(const Regression& r) {
  // Taken as doubles so that the products of large counts cannot overflow an int. In a build other
  // than the fast one, NPAR = 5, NOBS = 34, NQT = 4 and no prior information give 170 + 16 + 136 +
  // 10 = 332 floats, and 1328 + 1088 + 440 = 2856 bytes. The fast build counts X twice, for XT.
  const double npar = r.NPAR, nobs = r.NOBS, nqt = r.NQT, npri = r.NPRI, nprf = r.NPRF;
  const double floats = npar * nobs * (kKernel == Kernel::Fast ? 2 : 1) + nqt * nqt + (npar + 1) * npri + nprf * nprf +
                        nobs * 4 + npar * 2;
  const double bytes = floats * sizeof(float) + nobs * 32 + npar * (32 + 8 * npar + 16);
  return {"NPAR = " + std::to_string(r.NPAR) + ", NOBS = " + std::to_string(r.NOBS) + ", NQT = " +
              std::to_string(r.NQT) + ", NPRI = " + std::to_string(r.NPRI) + " AND NPRF = " + std::to_string(r.NPRF),
          bytes};
}

}  // namespace

Regression create_regression(const Header& h, const std::string& b1_name) {
  Regression r;
  r.NPAR = static_cast<int>(extent(h.NPAR));
  r.NOBS = static_cast<int>(extent(h.NOBS));
  r.NQT = static_cast<int>(extent(h.NQT));
  // NOBS = 34 and NQT = 4 leave 30 head weights; NQT above NOBS leaves none.
  r.NH = static_cast<int>(extent(h.NOBS - h.NQT));
  r.NPRI = static_cast<int>(extent(h.NPRI));
  r.NPRF = static_cast<int>(extent(h.NPRF));
  r.VARC = h.VARC;
  r.CFR = h.CFR;
  const auto [counts, bytes] = regression_memory(r);
  // A sensitivity record of NPAR values, six to a line, per observation and
  // a line per prior equation.
  tal::check_memory_before_reading(counts, bytes,
                                   {{b1_name, static_cast<double>(r.NOBS) * tal::record_lines(r.NPAR, 6) + r.NPRI}});
  return r;
}

void check_regression_memory(const Regression& r) {
  const auto [counts, bytes] = regression_memory(r);
  tal::check_memory(counts, bytes);
}

void read_parameter_names(tal::LineReader& b1, Regression& r) {
  tal::read_names(b1, kParameterNames, r.PARNAM, extent(r.NPAR), 10);
}
void read_optimum_parameters(tal::LineReader& b1, Regression& r) {
  tal::read_replacing(b1, kValues6, r.BOPT, extent(r.NPAR));
}
void read_observation_names(tal::LineReader& b1, Regression& r) {
  tal::read_names(b1, kNames12, r.OBSNAM, extent(r.NOBS), 12);
}
void read_optimum_values(tal::LineReader& b1, Regression& r) {
  tal::read_replacing(b1, kValues6, r.FOPT, extent(r.NOBS));
}
void read_observed_values(tal::LineReader& b1, Regression& r) {
  tal::read_replacing(b1, kValues6, r.FOBS, extent(r.NOBS));
}
void read_head_weights(tal::LineReader& b1, Regression& r) { tal::read_replacing(b1, kValues8, r.WH, extent(r.NH)); }

void read_full_weights(tal::LineReader& b1, Regression& r, int threads) {
  const size_t n = extent(r.NQT);
  tal::read_square_by_rows(b1, kValues8, r.WQ, n, threads);
  // QACT, WQA and WQS are copies drawn from WQ, so a later change to WQ needs another call of
  // this.
  pack_full_weights(r);
}

void pack_full_weights(Regression& r) {
  const size_t n = extent(r.NQT);
  r.QACT.clear();
  // Diagonal weights 2, 0 and 1 give QACT = {0, 2}: a zero, negative or NaN diagonal leaves its
  // observation out.
  for (size_t m = 0; m < n; ++m)
    if (r.WQ[m + m * n] > 0) r.QACT.push_back(static_cast<int>(m));
  const size_t na = r.QACT.size();
  r.WQA.resize(na * na);
  size_t nonzero = 0;
  for (size_t a = 0; a < na; ++a)
    for (size_t b = 0; b < na; ++b) {
      // WQ lies by columns and WQA by rows. With QACT = {0, 2} and n = 3, a = 1 and b = 0 take
      // WQ[2] into WQA[2].
      const float w = r.WQ[r.QACT[a] + r.QACT[b] * n];
      r.WQA[b + a * na] = w;
      nonzero += w != 0;
    }
  // Cleared before the early return, so that packing again cannot leave rows of the former
  // weights.
  r.WQS = {};
  // The division is of integers. Purely diagonal weights stay dense for na = 3 (3 > 9/4 = 2) and
  // become sparse from na = 4 (4 is not above 16/4).
  if (kKernel == Kernel::Plain || nonzero > na * na / 4) return;
  // At most half the memory of WQA more; without it the sums take every weight.
  try {
    // All the space is reserved before anything is filled, so the push_backs below never allocate
    // and no half-built rows can remain.
    r.WQS.start.reserve(na + 1);
    r.WQS.col.reserve(nonzero);
    r.WQS.w.reserve(nonzero);
  } catch (const std::bad_alloc&) {
    r.WQS = {};
    return;
  }
  for (size_t a = 0; a < na; ++a) {
    r.WQS.start.push_back(r.WQS.col.size());
    for (size_t b = 0; b < na; ++b)
      if (const float w = r.WQA[b + a * na]; w != 0) {
        r.WQS.col.push_back(static_cast<int>(b));
        r.WQS.w.push_back(w);
      }
  }
  // The closing entry gives the last row its end: four rows with one weight each have start = {0,
  // 1, 2, 3, 4}.
  r.WQS.start.push_back(r.WQS.col.size());
}

void read_sensitivities(tal::LineReader& b1, Regression& r, int threads) {
  tal::read_columns(b1, kValues6, r.X, extent(r.NOBS), extent(r.NPAR), threads);
  if constexpr (kKernel == Kernel::Fast) {
    // The max avoids a division by zero when there are no parameters. With np = 2 and nobs = 3,
    // parameter 1 of observation 1 goes from X[3] to XT[4].
    const size_t np = extent(r.NPAR), nobs = r.X.size() / std::max<size_t>(np, 1);
    r.XT.resize(np * nobs);
    for (size_t i = 0; i < nobs; ++i)
      for (size_t j = 0; j < np; ++j) r.XT[i + j * nobs] = r.X[j + i * np];
  }
}

// Both arrays are first cut to k equations, so reading equation k again replaces it and drops the
// later ones; k = 0 starts afresh.
void read_prior_equation(tal::LineReader& b1, Regression& r, int k) {
  const size_t npar = extent(r.NPAR);
  // Equation k follows equations 0 to k-1.
  r.PRM.resize(static_cast<size_t>(k) * (npar + 1));
  r.WP.resize(static_cast<size_t>(k));
  tal::read_appending(b1, kValues8, r.PRM, npar + 1, r.WP, 1);
}

void read_prior_parameter_numbers(tal::LineReader& b1, Regression& r) {
  tal::read_replacing(b1, kIntegers8, r.NIPR, extent(r.NPRF));
}
void read_prior_values(tal::LineReader& b1, Regression& r) {
  tal::read_replacing(b1, kValues6, r.BPRI, extent(r.NPRF));
}

void read_prior_weights(tal::LineReader& b1, Regression& r) {
  tal::read_columns(b1, kValues6, r.WTP, extent(r.NPRF), extent(r.NPRF));
}

void read_log_flags(tal::LineReader& b1, Regression& r) { tal::read_replacing(b1, kIntegers8, r.LN, extent(r.NPAR)); }

Sample create_sample(const Regression& r) {
  Sample s;
  s.B.assign(extent(r.NPAR), 0.0f);
  s.F.assign(extent(r.NOBS), 0.0f);
  s.G.assign(extent(r.NPAR), 0.0);
  return s;
}

bool read_sample_parameters(tal::LineReader& in, Sample& s) {
  try {
    read_list(in, kSampleParameters, s.B.data(), s.B.size());
  } catch (const tal::FileError& e) {
    // Only the end of the file is an answer to the caller; every other failure goes on up. B may
    // then be partly overwritten and must not be used.
    if (e.kind() == tal::FileFailure::EndOfFile) return false;
    throw;
  }
  return true;
}

void read_sample_values(tal::LineReader& in, Sample& s) { read_list(in, kValues6, s.F.data(), s.F.size()); }

void read_sample_interval_value(tal::LineReader& b4, float& GP) { tal::read_free(b4, {&GP}); }

IntervalHeader read_interval_header(tal::LineReader& b3) {
  IntervalHeader h;
  tal::read(b3, kIntervalHeader, {&h.NOINT, &h.NHI, &h.NQI, &h.NPI, &h.ITYP, &h.IDIF});
  return h;
}

Intervals create_intervals(const IntervalHeader& h, int npar, const std::string& b3_name) {
  Intervals v;
  v.NOINT = static_cast<int>(extent(h.NOINT));
  v.ITYP = h.ITYP;
  const size_t n = extent(v.NOINT), np = extent(npar);
  // NOINT = 7 and NPAR = 5 give 7 * (32 + 32 + 20) = 588 bytes.
  const double bytes = static_cast<double>(n) * (32 + 4 * 8 + 4.0 * static_cast<double>(np));
  const std::string counts = "NOINT = " + std::to_string(h.NOINT) + " AND NPAR = " + std::to_string(npar);
  // A sensitivity record of NPAR values, six to a line, per interval.
  tal::check_memory_before_reading(counts, bytes,
                                   {{b3_name, static_cast<double>(v.NOINT) * tal::record_lines(npar, 6)}});
  return v;
}

void read_interval_names(tal::LineReader& b3, Intervals& v) {
  tal::read_names(b3, kNames12, v.GNAM, extent(v.NOINT), 12);
}
void read_interval_optimum_values(tal::LineReader& b3, Intervals& v) {
  tal::read_replacing(b3, kValues6, v.GOPT, extent(v.NOINT));
}
void read_interval_weights(tal::LineReader& b3, Intervals& v) {
  tal::read_replacing(b3, kValues8, v.WG, extent(v.NOINT));
}

// Intervals does not keep NPAR, so the caller must pass the same count as to create_intervals.
void read_interval_sensitivities(tal::LineReader& b3, Intervals& v, int npar) {
  tal::read_columns(b3, kValues6, v.Z, extent(v.NOINT), extent(npar));
}

void read_correction_factors(tal::LineReader& b3, Intervals& v) {
  tal::read_replacing(b3, kCorrectionFactors, v.CC, extent(v.NOINT));
}

}  // namespace vinta
