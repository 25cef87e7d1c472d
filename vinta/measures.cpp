#include "vinta/measures.hpp"

#include <cmath>
#include <string>

#include "common/input/startup.hpp"
#include "common/report/edit.hpp"
#include "vinta/sums.hpp"

namespace vinta {

namespace {

using Ext = long double;

std::string value_text(float v) {
  const std::string s = tal::edit_G(v, 12, 5, 0);
  const size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  return b == std::string::npos ? s : s.substr(b, e - b + 1);
}

}  // namespace

void log_transform(tal::OutputUnit& report, const Regression& r, std::vector<float>& b, const std::string& what,
                   const std::string& where) {
  for (size_t j = 0; j < b.size(); ++j) {
    if (r.LN[j] == 0) continue;
    if (!(b[j] > 0))
      tal::reject(report, " ERROR: LOG-TRANSFORMED PARAMETER " + r.PARNAM[j] + " HAS THE " + what + " " +
                              value_text(b[j]) + " " + where + "; ITS LOGARITHM IS UNDEFINED");
    b[j] = static_cast<float>(std::log(static_cast<double>(b[j])));
  }
}

RegionTotals region_phase(tal::LineReader& b2, tal::OutputUnit& report, Regression& r, Normal& n) {
  RegionTotals t;
  const int nsamp = 2 * r.NPAR;
  const bool calibrate = r.CFR == 0;
  for (int k = 1; k <= nsamp; ++k) {
    if (!read_sample_parameters(b2, r)) {
      write_region_samples_end(report);
      return t;
    }
    write_sample_parameters(report, r, k);
    log_transform(report, r, r.B, "VALUE", "IN SAMPLE " + std::to_string(k) + " OF FILE " + b2.name());
    read_sample_values(b2, r);
    write_sample_values(report, r, k);
    SETG(r, n, nullptr);
    const RegionSums s = region_sums(r, n.G, calibrate);
    t.STOT += s.SUMQT;
    t.SINT += s.SUMQI;
    if (calibrate) {
      t.SLIN += s.SUMQL * s.SUMQL;
      t.SLINB += s.SUMQLB * s.SUMQLB;
    }
  }
  float bnt, bni;
  if (r.CFR >= kNoFactor) {
    const float d = static_cast<float>(static_cast<double>((2LL * r.NPAR) * r.NPAR) * r.CFR * r.VARC);
    bnt = static_cast<float>(t.STOT / d);
    bni = static_cast<float>(t.SINT / d);
  } else {
    const float d = static_cast<float>(r.VARC * r.NPAR);
    const Ext u = t.SLIN / d;
    bnt = static_cast<float>(t.STOT * u / t.SLIN);
    bni = static_cast<float>(t.SINT * u / t.SLINB);
  }
  write_region_results(report, bnt, bni);
  return t;
}

bool interval_phase(tal::LineReader& b4, tal::OutputUnit& report, Regression& r, Normal& n, const Intervals& v,
                    long double SLIN) {
  const size_t np = extent(r.NPAR), noint = extent(v.NOINT);
  IntervalMeasures m;
  m.SQCI.assign(noint, 0.0f);
  m.SQF0.assign(noint, 0.0f);
  m.SQG0.assign(noint, 0.0f);
  m.SQCIB.assign(noint, 0.0f);
  m.SQCIMX.assign(noint, 0.0f);
  std::vector<double> D(np);

  for (size_t i = 0; i < noint; ++i) {
    write_interval_number(report, static_cast<int>(i + 1));
    const float* z = v.Z.data() + i * np;
    for (size_t j = 0; j < np; ++j) D[j] = z[j] / n.SCLE[j];
    int ind = 0;
    float det = 0;
    tal::SOLVE(n.C.data(), D.data(), D.data(), r.NPAR, n.NPD, 0, ind, det, tal::SolveRule::FactorThenSolve);
    for (size_t j = 0; j < np; ++j) D[j] = D[j] / n.SCLE[j];
    float s = 0;
    for (size_t j = 0; j < np; ++j) s = static_cast<float>(s + static_cast<double>(z[j]) * D[j]);
    const float wg = v.WG[i];
    const float wgi = v.ITYP == 2 && wg > 0 ? static_cast<float>(1.0 / wg) : 0.0f;
    const float zcz = static_cast<float>(static_cast<double>(s) + wgi);
    const bool no_factor = v.CC[i] < kNoFactor;

    for (int k = 1; k <= 2; ++k) {
      if (!read_sample_parameters(b4, r)) {
        write_interval_samples_end(report);
        return false;
      }
      write_sample_parameters(report, r, k);
      log_transform(report, r, r.B, "VALUE",
                    "IN SAMPLE " + std::to_string(k) + " OF INTERVAL " + std::to_string(i + 1) + " OF FILE " +
                        b4.name());
      read_sample_values(b4, r);
      write_sample_values(report, r, k);
      const float gp = read_sample_interval_value(b4);
      write_predicted_value(report, gp);

      IntervalSample is{zcz, gp, v.GOPT[i], &D, z};
      SETG(r, n, &is);
      const Ext rgp = is.RGP, p0 = static_cast<Ext>(wgi) * is.XLAM;
      const IntervalSums q = interval_sums(r, n.G, D, no_factor);
      const float p1 = static_cast<float>(p0 - (static_cast<Ext>(wgi) * rgp) / zcz);
      const Ext wp1 = static_cast<Ext>(p1) * wg * p1;
      m.SQCI[i] = static_cast<float>((m.SQCI[i] + q.SUMQI) - (2 * q.SUMCI - rgp) * rgp / zcz + wp1);
      m.SQF0[i] = static_cast<float>(m.SQF0[i] + rgp * rgp / zcz);
      m.SQG0[i] = static_cast<float>((m.SQG0[i] + q.SUMQI) + wg * p0 * p0);
      if (no_factor) {
        const Ext b = q.SUMQLB - (2 * q.SUMCIB - rgp) * rgp / zcz + wp1;
        m.SQCIB[i] = static_cast<float>(m.SQCIB[i] + b * b);
      }
    }
  }

  for (size_t i = 0; i < noint; ++i) {
    if (v.CC[i] >= kNoFactor) {
      const float t = static_cast<float>(v.CC[i] * (r.VARC + r.VARC));
      m.SQCI[i] = static_cast<float>(m.SQCI[i] / t);
      m.SQF0[i] = static_cast<float>(m.SQF0[i] / t);
      m.SQG0[i] = static_cast<float>(m.SQG0[i] / t);
    } else {
      const Ext u = SLIN / static_cast<float>(r.VARC * r.NPAR);
      m.SQCI[i] = static_cast<float>(u * m.SQCI[i] / m.SQCIB[i]);
      m.SQF0[i] = static_cast<float>(u * m.SQF0[i] / m.SQCIB[i]);
      m.SQG0[i] = static_cast<float>(u * m.SQG0[i] / m.SQCIB[i]);
    }
    const Ext first = static_cast<Ext>(m.SQCI[i]) + 2 * static_cast<Ext>(m.SQF0[i]);
    const Ext second = std::fabs(static_cast<Ext>(m.SQCI[i]) - 2 * static_cast<Ext>(m.SQG0[i]));
    m.SQCIMX[i] = static_cast<float>(second > first ? second : first);
  }
  write_interval_measures(report, v, m);
  return true;
}

}  // namespace vinta
