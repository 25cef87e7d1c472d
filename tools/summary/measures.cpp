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
#include "vinta/sums.hpp"

namespace summary {

RegionMeasures region_measures(tal::LineReader& b1, tal::LineReader* b2, vinta::Header& h) {
  tal::NullUnit discard;  // the echo that vinta2-2k writes while it reads
  h = vinta::read_header(b1);
  if (h.CFR < vinta::kNoFactor) h.CFR = 0;
  vinta::check_counts(discard, h, b1);
  vinta::Regression r = vinta::create_regression(h, b1.name());
  vinta::read_regression(b1, discard, r);

  RegionMeasures m;
  m.p = r.NPAR;
  m.n = r.NOBS + r.NPRI + r.NPRF;
  m.F = diag::fisher_f_quantile(0.95, m.p, m.n - m.p);
  m.linear_below = 0.09 / m.F;
  m.nonlinear_above = 1.0 / m.F;

  if (b2 == nullptr) return m;
  vinta::Normal normal;
  vinta::SETC(r, normal);
  long double total = 0, linear = 0, change = 0;
  const long long nsamp = 2LL * r.NPAR;
  for (; m.samples < nsamp; ++m.samples) {
    vinta::Sample s = vinta::create_sample(r);
    if (!vinta::read_sample_parameters(*b2, s)) break;
    vinta::log_transform(discard, r, s.B, "VALUE",
                         "IN SAMPLE " + std::to_string(m.samples + 1) + " OF FILE " + b2->name());
    vinta::read_sample_values(*b2, s);
    const long double c = vinta::SUMQC(r, s);
    vinta::SETG(r, normal, s, nullptr);
    const long double l = vinta::SUMQL(r, s);
    total += vinta::SUMQT(r, s);
    linear += l * l;
    change += c * c;
  }
  m.complete = m.samples == nsamp;
  if (m.complete) {
    const long double scale = static_cast<long double>(m.p) * r.VARC * total;
    m.M = static_cast<double>(scale / linear);
    m.N = static_cast<double>(scale / change);
  }
  return m;
}

Linearity linearity(double measure, double F) {
  if (!std::isfinite(measure) || !std::isfinite(F) || !(F > 0)) return Linearity::Undefined;
  if (measure < 0.09 / F) return Linearity::Linear;
  if (measure > 1.0 / F) return Linearity::Nonlinear;
  return Linearity::Uncertain;
}

LowerPoints lower_points(const std::vector<float>& ce) {
  const long long n = static_cast<long long>(ce.size());
  const auto point = [&](float c) -> std::optional<float> {
    const long long k = quelt::limit_position(n, c);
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
      throw tal::InputError("read error", in.name(), in.line_number() + 1, "the line cannot be read");
    float v = 0;
    std::string why;
    if (line.find_first_not_of(' ') == std::string::npos || !plot::convert_written_real(line, 0, v, why))
      throw tal::InputError("error converting a field", in.name(), in.line_number(), 1,
                            static_cast<int>(std::max<size_t>(line.size(), 1)), line,
                            why.empty() ? "no value on the line" : why);
    ce.push_back(v);
  }
  return ce;
}

}  // namespace summary
