#pragma once
// The two phases of the nonlinearity measures.
//
// Confidence region (Beale's measures): for every sample k on the boundary of
// the linearized confidence region, with the step G of SETG,
//
//   STOT = sum_k SUMQT,  SINT = sum_k SUMQI,
//   SLIN = sum_k SUMQL^2,  SLINB = sum_k SUMQLB^2   (only without CFR)
//
//   with CFR:    BNT = STOT / t, BNI = SINT / t, t = 2 NPAR^2 CFR VARC
//   without CFR: u = SLIN / (VARC NPAR), BNT = STOT u / SLIN, BNI = SINT u / SLINB
//
// Intervals (combined intrinsic nonlinearity): for interval i with
// sensitivities z, d = M^-1 z, ZCZ = z'd + WGI (WGI = 1/WG for a weighted
// prediction interval, else 0), and for each of its two samples q = SUMQI,
// r = SUMCI, p0 = WGI XLAM, p1 = p0 - WGI RGP / ZCZ:
//
//   SQCI += q - (2r - RGP) RGP / ZCZ + WG p1^2
//   SQF0 += RGP^2 / ZCZ
//   SQG0 += q + WG p0^2
//   SQCIB += (qb - (2rb - RGP) RGP / ZCZ + WG p1^2)^2   (qb = SUMQLB, rb = SUMCIB; only without CC)
//
// normalized by 2 CC VARC, or without CC by SLIN / (VARC NPAR SQCIB);
// BMIMAX = max(SQCI + 2 SQF0, |SQCI - 2 SQG0|).

#include "common/input/line_reader.hpp"
#include "common/runtime/threads.hpp"
#include "common/runtime/output_units.hpp"
#include "vinta/datasets.hpp"
#include "vinta/normal.hpp"
#include "vinta/ordered_jobs.hpp"
#include "vinta/report.hpp"

namespace vinta {

inline constexpr float kNoFactor = 1.0e-10f;  // correction factors below this are not given

// Replaces b(j) by its natural logarithm (in double, rounded once) where
// LN(j) is nonzero. A value that is not positive rejects the data set;
// `where` names the sample and file.
void log_transform(tal::OutputUnit& report, const Regression& r, std::vector<float>& b, const std::string& what,
                   const std::string& where);

// The threads of the run: one in the plain-loop build, which reads, prints
// and evaluates everything in turn; at most eight otherwise, which keep up
// with the reading, sequential as it is (more would only hold more samples
// in memory).
inline constexpr int kMostSampleThreads = 8;

struct RegionTotals {
  long double STOT = 0, SINT = 0, SLIN = 0, SLINB = 0;
};

// Reads, prints and evaluates the NSAMP samples of ._b2 and writes block R;
// block E2 instead when the file ends within a sample's parameter values.
RegionTotals region_phase(tal::LineReader& b2, OrderedJobs& jobs, const Regression& r, const Normal& n);

// Reads, prints and evaluates the two samples of every interval from ._b4.
// Returns false after block E4 when the file ends within a sample's parameter
// values; otherwise the measures are normalized and written (M1 to M4).
bool interval_phase(tal::LineReader& b4, OrderedJobs& jobs, const Regression& r, const Normal& n,
                    const Intervals& v, long double SLIN);

}  // namespace vinta
