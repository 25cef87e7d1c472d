/*
 * Turns the data sets of the analyses into the few numbers that the page judges. Both
 * region_measures overloads lead to measure, which reads the regression, the samples and then the
 * intervals, building the echo in that order while it sums the lengths behind M, N and the
 * placement. A measure is then read against F by linearity. Separately, read_correlations keeps
 * the file's order, on which lower_points relies, and fit_deviations works on arrays already in
 * memory.
 */
#include "tools/summary/measures.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "common/runtime/errors.hpp"
#include "quelt/simulation.hpp"
#include "tools/diagnostics/distributions.hpp"
#include "tools/plot/inputs.hpp"
#include "vinta/driver.hpp"
#include "vinta/measures.hpp"
#include "vinta/normal.hpp"
#include "vinta/report.hpp"
#include "vinta/sums.hpp"

namespace summary {

namespace {

// A null b2 means no sample set, a null b3 no intervals, a null b4 no samples of the intervals.
// Whenever b3 is given, ih must be too, since it is written through without a test.
RegionMeasures measure(tal::LineReader& b1, tal::LineReader* b2, tal::LineReader* b3, tal::LineReader* b4,
                       vinta::Header& h, vinta::IntervalHeader* ih);

}  // namespace

RegionMeasures region_measures(tal::LineReader& b1, tal::LineReader* b2, vinta::Header& h) {
  return measure(b1, b2, nullptr, nullptr, h, nullptr);
}

RegionMeasures region_measures(tal::LineReader& b1, tal::LineReader* b2, tal::LineReader& b3, tal::LineReader* b4,
                               vinta::Header& h, vinta::IntervalHeader& ih) {
  return measure(b1, b2, &b3, b4, h, &ih);
}

namespace {

// The two samples of every interval from OUTNAM._b4, as vinta2-2k echoes
// them: the interval's number, then each sample's parameters, simulated
// values and predicted value. Stops where the data set ends early, as
// vinta2-2k does. A predicted value left empty keeps the one before.
void interval_samples(tal::LineReader& b4, tal::OutputUnit& echo, tal::OutputUnit& discard, const vinta::Regression& r,
                      const vinta::Intervals& v) {
  // Declared outside both loops, so that an empty field can take over the value of the other
  // sample or of the previous interval.
  float GP = 0;
  for (int i = 1; i <= v.NOINT; ++i) {
    vinta::write_interval_number(echo, i);
    for (int k = 1; k <= 2; ++k) {
      vinta::Sample s = vinta::create_sample(r);
      if (!vinta::read_sample_parameters(b4, s)) return;
      vinta::write_sample_parameters(echo, r, s, k);
      vinta::log_transform(
          discard, r, s.B, "VALUE",
          "IN SAMPLE " + std::to_string(k) + " OF INTERVAL " + std::to_string(i) + " OF FILE " + b4.name());
      vinta::read_sample_values(b4, s);
      vinta::read_sample_interval_value(b4, GP);
      vinta::write_sample_values(echo, r, s.F, k);
      vinta::write_predicted_value(echo, GP);
    }
  }
}

RegionMeasures measure(tal::LineReader& b1, tal::LineReader* b2, tal::LineReader* b3, tal::LineReader* b4,
                       vinta::Header& h, vinta::IntervalHeader* ih) {
  tal::NullUnit discard;  // the echo that vinta2-2k writes while it reads
  h = vinta::read_header(b1);
  // Done before the counts are checked and the regression is created, so that both see the reset
  // factor.
  if (h.CFR < vinta::kNoFactor) h.CFR = 0;
  vinta::check_counts(discard, h, b1);
  vinta::Regression r = vinta::create_regression(h, b1.name());
  tal::BufferUnit echo;
  vinta::read_regression(b1, echo, r);

  RegionMeasures m;
  m.p = r.NPAR;
  m.n = r.NOBS + r.NPRI + r.NPRF;
  m.F = diag::fisher_f_quantile(0.95, m.p, m.n - m.p);
  m.linear_below = 0.09 / m.F;
  m.nonlinear_above = 1.0 / m.F;

  // Without samples M, N and the placement stay 0 and complete stays false. Of the intervals only
  // the header is read, and nothing of them enters the echo.
  if (b2 == nullptr) {
    if (b3 != nullptr) *ih = vinta::read_interval_header(*b3);
    m.echo = echo.text();
    return m;
  }
  vinta::Normal normal;
  vinta::SETC(r, normal);
  long double total = 0, linear = 0, change = 0, placed = 0;
  const long long nsamp = 2LL * r.NPAR;
  // The member itself is the counter, so a break leaves in it the number of samples read: with p =
  // 2, a set that lacks its last sample ends at 3 of 4.
  for (; m.samples < nsamp; ++m.samples) {
    vinta::Sample s = vinta::create_sample(r);
    if (!vinta::read_sample_parameters(*b2, s)) break;
    vinta::write_sample_parameters(echo, r, s, m.samples + 1);
    vinta::log_transform(discard, r, s.B, "VALUE",
                         "IN SAMPLE " + std::to_string(m.samples + 1) + " OF FILE " + b2->name());
    vinta::read_sample_values(*b2, s);
    vinta::write_sample_values(echo, r, s.F, m.samples + 1);
    const long double c = vinta::SUMQC(r, s);
    vinta::SETG(r, normal, s, nullptr);
    const long double l = vinta::SUMQL(r, s);
    total += vinta::SUMQT(r, s);
    // SUMQL and SUMQC are squared lengths already; their squares form the denominators of M and N,
    // while placed keeps the plain sum for a mean.
    linear += l * l;
    placed += l;
    change += c * c;
  }
  m.complete = m.samples == nsamp;
  // The intervals follow the region's results in the report, also after a
  // sample set that ended early.
  if (b3 != nullptr) {
    *ih = vinta::read_interval_header(*b3);
    {
      tal::BufferUnit intervals;
      vinta::write_interval_heading(intervals, ih->ITYP);
      vinta::write_interval_counts(intervals, *ih);
      if (ih->NOINT >= 1) {
        vinta::Intervals v = vinta::create_intervals(*ih, r.NPAR, b3->name());
        vinta::read_intervals(*b3, intervals, v, r);
        if (b4 != nullptr) interval_samples(*b4, intervals, discard, r, v);
      }
      echo.put_text(intervals.text());
    }
  }
  m.echo = echo.text();
  if (m.complete) {
    const long double scale = static_cast<long double>(m.p) * r.VARC * total;
    m.M = static_cast<double>(scale / linear);
    m.N = static_cast<double>(scale / change);
    // On the 95 % boundary each l is p s^2 F, so the mean comes to 1; on a region widened by
    // 2.3383 it comes to 2.3383.
    m.placement = static_cast<double>(placed / (static_cast<long double>(nsamp) * m.p * r.VARC * m.F));
  }
  return m;
}

}  // namespace

Linearity linearity(double measure, double F) {
  // NaN would fail both comparisons below and come out as Uncertain, hence this test first. A
  // measure equal to a limit is uncertain: with F = 4 the limits are 0.0225 and 0.25.
  if (!std::isfinite(measure) || !std::isfinite(F) || !(F > 0)) return Linearity::Undefined;
  if (measure < 0.09 / F) return Linearity::Linear;
  if (measure > 1.0 / F) return Linearity::Nonlinear;
  return Linearity::Uncertain;
}

LowerPoints lower_points(const std::vector<float>& ce) {
  const long long n = static_cast<long long>(ce.size());
  const auto point = [&](float c) -> std::optional<float> {
    const long long k = quelt::limit_position(n, c);
    // Positions count from 1. With 19 values the 5 % point falls at 0 and stays empty; with 20 it
    // is the smallest value.
    if (k < 1 || k > n) return std::nullopt;
    return static_cast<float>(std::sqrt(static_cast<double>(ce[static_cast<size_t>(k - 1)])));
  };
  return {point(0.05f), point(0.10f)};
}

std::vector<float> read_correlations(tal::LineReader& in) {
  std::vector<float> ce;
  std::string line;
  for (;;) {
    const tal::LineStatus s = in.read(line);
    if (s == tal::LineStatus::End) break;
    if (s == tal::LineStatus::Error)
      throw tal::FileError(tal::FileFailure::Read, in.name(), in.line_number() + 1, "the line cannot be read");
    float v = 0;
    std::string why;
    // A blank line is refused too, even at the end of the data set; max keeps the last column at 1
    // for an empty line.
    if (line.find_first_not_of(' ') == std::string::npos || !plot::convert_written_real(line, 0, v, why))
      throw tal::FileError(tal::FileFailure::BadField, in.name(), in.line_number(), 1,
                           static_cast<int>(std::max<size_t>(line.size(), 1)), line,
                           why.empty() ? "no value on the line" : why);
    ce.push_back(v);
  }
  return ce;
}

FitDeviations fit_deviations(const quelt::Header& h, const quelt::Arrays& a) {
  FitDeviations d;
  const size_t n = quelt::extent(a.ndat), p = quelt::extent(a.npar);
  if (!(std::isfinite(h.VARC) && h.VARC > 0) || n == 0) return d;
  double fbar = 0;
  for (size_t i = 0; i < n; ++i) fbar += a.F[i];
  fbar /= static_cast<double>(n);
  std::vector<double> u(p, 0.0), v(p, 0.0);
  double aa = 0;
  for (size_t i = 0; i < n; ++i) {
    const double ai = a.F[i] - fbar;
    aa += ai * ai;
    for (size_t j = 0; j < p; ++j) {
      // The p entries of one observation lie together: with p = 2, i = 3 and j = 1 the index is 7.
      const double x = a.X[j + i * p];
      u[j] += x;
      v[j] += ai * x;
    }
  }
  // u'Cu and v'Cv with C = COV / VARC.
  const auto quad = [&](const std::vector<double>& w) {
    double q = 0;
    for (size_t j = 0; j < p; ++j)
      for (size_t k = 0; k < p; ++k) q += w[j] * (a.COV[j + k * p] / h.VARC) * w[k];
    return q;
  };
  const double nn = static_cast<double>(n);
  // For example, n = 4, VARC = 4 and u'Cu = 1 give 4 * 3 / 16 = 0.75, and EM about 0.866.
  const double var_em = h.VARC * (nn - quad(u)) / (nn * nn);
  if (var_em > 0) d.EM = std::sqrt(var_em);
  // Simulated values that are all equal give aa = 0; SLP then stays empty instead of dividing by
  // zero.
  if (aa > 0) {
    const double var_slp = h.VARC * (aa - quad(v)) / (aa * aa);
    if (var_slp > 0) d.SLP = std::sqrt(var_slp);
  }
  return d;
}

}  // namespace summary
