#include "vinta/measures.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>

#include "common/input/fixed_lists.hpp"
#include "common/runtime/messages.hpp"
#include "common/runtime/startup.hpp"
#include "common/report/edit.hpp"
#include "common/runtime/threads.hpp"
#include "vinta/kernel.hpp"
#include "vinta/ordered_jobs.hpp"
#include "vinta/sums.hpp"

namespace vinta {

namespace {

using Ext = long double;

std::string value_text(float v) {
  const std::string s = tal::edit_G(v, 12, 5, 0);
  const size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  return b == std::string::npos ? s : s.substr(b, e - b + 1);
}

// An early end of a sample set, told on standard error too: the report
// says it among the samples, where a user who only watches the console
// would not look.
void tell_samples_end(const tal::LineReader& in, const char* end_text, const std::string& sample,
                      const char* consequence) {
  // end_text is the report's line, with its leading blank.
  tal::note(std::string(end_text + 1) + ": file \"" + in.name() + "\" ends after line " +
            std::to_string(in.line_number()) + ", before the parameter values of " + sample +
            " are complete; the model run must not have converged for that sample (see the report); " + consequence);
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

RegionTotals region_phase(tal::LineReader& b2, OrderedJobs& jobs, const Regression& r, const Normal& n) {
  const int nsamp = 2 * r.NPAR;
  const bool calibrate = r.CFR == 0;
  // The samples are read and printed in order; their sums are formed on the
  // workers and added up in sample order afterwards.
  std::vector<RegionSums> sums(extent(nsamp));
  int complete = 0;
  tal::FixedLists values(b2, layouts::kValues6, std::min(tal::run_threads(kKernel), kMostSampleThreads));
  try {
    int& k = complete;
    for (; k < nsamp; ++k) {
      Sample s = create_sample(r);
      if (!read_sample_parameters(b2, s)) break;
      write_sample_parameters(jobs.text(), r, s, k + 1);
      log_transform(jobs.text(), r, s.B, "VALUE", "IN SAMPLE " + std::to_string(k + 1) + " OF FILE " + b2.name());
      values.read(s.F);
      // The table of the simulated values and the sums on a worker.
      jobs.run([&r, &n, &sums, k, calibrate, s = std::move(s)](tal::OutputUnit& out) mutable {
        write_sample_values(out, r, s.F, k + 1);
        SETG(r, n, s, nullptr);
        sums[k] = region_sums(r, s, calibrate);
      });
    }
  } catch (...) {
    jobs.finish();
    throw;
  }
  jobs.finish();
  RegionTotals t;
  for (int k = 0; k < complete; ++k) {
    t.STOT += sums[k].SUMQT;
    t.SINT += sums[k].SUMQI;
    if (calibrate) {
      t.SLIN += sums[k].SUMQL * sums[k].SUMQL;
      t.SLINB += sums[k].SUMQLB * sums[k].SUMQLB;
    }
  }
  if (complete < nsamp) {
    write_region_samples_end(jobs.text());
    tell_samples_end(b2, " END OF VINTA2.DAT",
                     "sample " + std::to_string(complete + 1) + " of " + std::to_string(nsamp),
                     "the measures BNT and BNI are not computed; the interval part follows");
    return t;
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
  write_region_results(jobs.text(), bnt, bni);
  return t;
}

namespace {

// The linearized step of an interval: D = C^-1 z in the parameters' units,
// 1 / WG for a prediction, and z'D + 1 / WG.
struct Interval {
  std::vector<double> D;
  float WGI = 0, ZCZ = 0;
};

// What the evaluation of one interval sample gives.
struct IntervalResult {
  float XLAM = 0, RGP = 0;
  IntervalSums q;
};

Interval interval_step(const Regression& r, const Normal& n, const Intervals& v, size_t i) {
  const size_t np = extent(r.NPAR);
  const float* z = v.Z.data() + i * np;
  Interval in;
  std::vector<double>& D = in.D;
  D.resize(np);
  for (size_t j = 0; j < np; ++j) D[j] = z[j] / n.SCLE[j];
  tal::solve_factored(n.C.data(), D.data(), D.data(), r.NPAR, n.NPD);
  for (size_t j = 0; j < np; ++j) D[j] = D[j] / n.SCLE[j];
  float s = 0;
  for (size_t j = 0; j < np; ++j) s = static_cast<float>(s + static_cast<double>(z[j]) * D[j]);
  const float wg = v.WG[i];
  in.WGI = v.ITYP == 2 && wg > 0 ? static_cast<float>(1.0 / wg) : 0.0f;
  in.ZCZ = static_cast<float>(static_cast<double>(s) + in.WGI);
  return in;
}

// Reads and prints the two samples of every interval in order, and
// evaluates them on the workers into res[2i] and res[2i+1]. False when
// OUTNAM._b4 ends early (after the line that says so).
bool read_interval_samples(tal::LineReader& b4, OrderedJobs& jobs, const Regression& r, const Normal& n,
                           const Intervals& v, std::vector<Interval>& in, std::vector<IntervalResult>& res) {
  const size_t np = extent(r.NPAR), noint = extent(v.NOINT);
  float GP = 0;
  tal::FixedLists values(b4, layouts::kValues6, std::min(tal::run_threads(kKernel), kMostSampleThreads));
  try {
    for (size_t i = 0; i < noint; ++i) {
      write_interval_number(jobs.text(), static_cast<int>(i + 1));
      const float* z = v.Z.data() + i * np;
      in[i] = interval_step(r, n, v, i);
      const bool no_factor = v.CC[i] < kNoFactor;
      for (int k = 1; k <= 2; ++k) {
        Sample smp = create_sample(r);
        if (!read_sample_parameters(b4, smp)) {
          write_interval_samples_end(jobs.text());
          tell_samples_end(b4, " END OF VINTA4.DAT",
                           "sample " + std::to_string(k) + " of interval " + std::to_string(i + 1),
                           "the run stops without the interval results");
          jobs.finish();
          return false;
        }
        write_sample_parameters(jobs.text(), r, smp, k);
        log_transform(
            jobs.text(), r, smp.B, "VALUE",
            "IN SAMPLE " + std::to_string(k) + " OF INTERVAL " + std::to_string(i + 1) + " OF FILE " + b4.name());
        values.read(smp.F);
        try {
          read_sample_interval_value(b4, GP);
        } catch (...) {
          // The table of the simulated values comes before the failed read.
          write_sample_values(jobs.text(), r, smp.F, k);
          throw;
        }
        // The table of the simulated values, the predicted value and the
        // sums on a worker.
        IntervalResult& out = res[2 * i + static_cast<size_t>(k - 1)];
        jobs.run(
            [&r, &n, &v, &in, &out, i, k, z, gp = GP, no_factor, smp = std::move(smp)](tal::OutputUnit& text) mutable {
              write_sample_values(text, r, smp.F, k);
              write_predicted_value(text, gp);
              IntervalSample is{in[i].ZCZ, gp, v.GOPT[i], &in[i].D, z};
              SETG(r, n, smp, &is);
              out.XLAM = is.XLAM;
              out.RGP = is.RGP;
              out.q = interval_sums(r, smp, in[i].D, no_factor);
            });
      }
    }
  } catch (...) {
    jobs.finish();
    throw;
  }
  jobs.finish();
  return true;
}

// BMI, BMF0, BMG0 and BMIMAX of every interval from the sums of its two
// samples, scaled by its correction factor or calibrated with SLIN.
IntervalMeasures interval_measures(const Regression& r, const Intervals& v, const std::vector<Interval>& in,
                                   const std::vector<IntervalResult>& res, long double SLIN) {
  const size_t noint = extent(v.NOINT);
  IntervalMeasures m;
  m.SQCI.assign(noint, 0.0f);
  m.SQF0.assign(noint, 0.0f);
  m.SQG0.assign(noint, 0.0f);
  m.SQCIB.assign(noint, 0.0f);
  m.SQCIMX.assign(noint, 0.0f);
  for (size_t i = 0; i < noint; ++i) {
    const float wg = v.WG[i], wgi = in[i].WGI, zcz = in[i].ZCZ;
    for (size_t k = 0; k < 2; ++k) {
      const IntervalResult& s = res[2 * i + k];
      const Ext rgp = s.RGP, p0 = static_cast<Ext>(wgi) * s.XLAM;
      const float p1 = static_cast<float>(p0 - (static_cast<Ext>(wgi) * rgp) / zcz);
      const Ext wp1 = static_cast<Ext>(p1) * wg * p1;
      m.SQCI[i] = static_cast<float>((m.SQCI[i] + s.q.SUMQI) - (2 * s.q.SUMCI - rgp) * rgp / zcz + wp1);
      m.SQF0[i] = static_cast<float>(m.SQF0[i] + rgp * rgp / zcz);
      m.SQG0[i] = static_cast<float>((m.SQG0[i] + s.q.SUMQI) + wg * p0 * p0);
      if (v.CC[i] < kNoFactor) {
        const Ext b = s.q.SUMQLB - (2 * s.q.SUMCIB - rgp) * rgp / zcz + wp1;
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
  return m;
}

}  // namespace

bool interval_phase(tal::LineReader& b4, OrderedJobs& jobs, const Regression& r, const Normal& n, const Intervals& v,
                    long double SLIN) {
  const size_t noint = extent(v.NOINT);
  std::vector<Interval> in(noint);
  std::vector<IntervalResult> res(2 * noint);
  if (!read_interval_samples(b4, jobs, r, n, v, in, res)) return false;
  write_interval_measures(jobs.text(), v, interval_measures(r, v, in, res, SLIN));
  return true;
}

}  // namespace vinta
