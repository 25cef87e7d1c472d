#pragma once
// The four data sets of the nonlinearity measures: OUTNAM._b1 (the regression
// at the optimum), ._b2 (parameter sets sampled on the confidence region with
// the model's values for them), ._b3 (the intervals) and ._b4 (two sampled
// parameter sets per interval). Every record has its reading function; the
// driver calls them in file order and echoes each table as it arrives.
//
// Matrices are stored by columns: element (i,j) of a matrix with leading
// extent n is entry (i-1) + (j-1)*n.

#include <cstdint>
#include <string>
#include <vector>

#include "common/input/line_reader.hpp"
#include "common/report/layout.hpp"

namespace vinta {

// The layouts of the records, as they are read; the case generator writes
// its records through them (tal::writing_layout).
namespace layouts {
inline const tal::Layout kHeader{"5I10,2F14.0"};
inline const tal::Layout kParameterNames{"6(A10,1X)"};
inline const tal::Layout kNames12{"6(A12,1X)"};
inline const tal::Layout kValues6{"6F13.0"};
inline const tal::Layout kValues8{"8F15.0"};
inline const tal::Layout kSampleParameters{"8F13.0"};
inline const tal::Layout kIntegers8{"8I10"};
inline const tal::Layout kIntervalHeader{"6I10"};
inline const tal::Layout kCorrectionFactors{"6(1X,F13.0)"};
}  // namespace layouts

// The extent of an array for a count: a negative count gives an empty array.
inline size_t extent(std::int32_t n) { return n > 0 ? static_cast<size_t>(n) : 0; }

// Record A1 of ._b1.
struct Header {
  std::int32_t NPAR = 0, NOBS = 0, NQT = 0, NPRI = 0, NPRF = 0;
  double VARC = 0;
  float CFR = 0;
};

// The regression at the optimum (._b1) and the arrays of the current sample.
struct Regression {
  int NPAR = 0, NOBS = 0, NQT = 0, NH = 0, NPRI = 0, NPRF = 0;
  double VARC = 0;
  float CFR = 0;
  std::vector<std::string> PARNAM;  // NPAR, 10 characters
  std::vector<float> BOPT;          // NPAR; logarithms where LN is nonzero, after A12
  std::vector<std::string> OBSNAM;  // NOBS, 12 characters
  std::vector<float> FOPT, FOBS;    // NOBS
  std::vector<float> X;             // NPAR x NOBS
  // The fast build's copy of X by observations, XT[i + j*NOBS] = X(j,i), for
  // sums over the parameters taken for many observations side by side
  // (empty: those sums go by X).
  std::vector<float> XT;
  std::vector<float> WH;  // NH
  std::vector<float> WQ;  // NQT x NQT
  // The observations of WQ that take part, those whose diagonal weight is
  // positive (0-based positions among the NQT), and their weights by rows:
  // WQA[b + a*na] = WQ(QACT[a], QACT[b]), na the number of them.
  std::vector<int> QACT;
  std::vector<float> WQA;
  // The fast build's nonzero weights of WQA by rows, when at most a quarter
  // of them are nonzero (else empty): row a holds WQS.w[k] in the columns
  // WQS.col[k] for k in [WQS.start[a], WQS.start[a+1]), in column order. A
  // zero weight's term is +-0 when its factors are finite, and adding +-0
  // leaves a sum begun at +0 as it is, so with finite factors the sums over
  // these weights alone are the full sums, bit for bit.
  struct SparseRows {
    std::vector<size_t> start;
    std::vector<int> col;
    std::vector<float> w;
    bool empty() const { return start.empty(); }
  } WQS;
  std::vector<float> PRM;          // (NPAR+1) x NPRI
  std::vector<float> WP;           // NPRI
  std::vector<std::int32_t> NIPR;  // NPRF
  std::vector<float> BPRI;         // NPRF
  std::vector<float> WTP;          // NPRF x NPRF
  std::vector<std::int32_t> LN;    // NPAR
};

// A sampled parameter set: its values, the model's values for it (the
// nonlinear residual after SETG) and the step G.
struct Sample {
  std::vector<float> B;   // NPAR, logarithms where LN is nonzero after printing
  std::vector<float> F;   // NOBS
  std::vector<double> G;  // NPAR
  // The fast build's (Xv)(i) for v = B - BOPT, the sums over the parameters
  // in extended precision that SETG forms (else empty).
  std::vector<long double> XV;  // NOBS
};

// Record C1 of ._b3.
struct IntervalHeader {
  std::int32_t NOINT = 0, NHI = 0, NQI = 0, NPI = 0, ITYP = 0, IDIF = 0;
};

// The intervals (._b3).
struct Intervals {
  int NOINT = 0, ITYP = 0;
  std::vector<std::string> GNAM;  // NOINT, 12 characters
  std::vector<float> GOPT, WG;    // NOINT
  std::vector<float> Z;           // NPAR x NOINT
  std::vector<float> CC;          // NOINT
};

Header read_header(tal::LineReader& b1);  // A1
// The arrays of the regression, from the counts of the header; they grow as
// the records are read. Counts too large for the memory available stop the
// run, unless the data set (named when known) is too short to hold them: its
// reading then ends at its end. check_regression_memory checks again once
// the regression is read.
Regression create_regression(const Header& h, const std::string& b1_name = {});
void check_regression_memory(const Regression& r);
void read_parameter_names(tal::LineReader& b1, Regression& r);     // A2
void read_optimum_parameters(tal::LineReader& b1, Regression& r);  // A3
void read_observation_names(tal::LineReader& b1, Regression& r);   // A4
void read_optimum_values(tal::LineReader& b1, Regression& r);      // A5
void read_observed_values(tal::LineReader& b1, Regression& r);     // A6
void read_head_weights(tal::LineReader& b1, Regression& r);        // A7, when NH > 0
// A8, one row a record, and A9, one observation a record; with more than one
// thread the records are converted on that many.
void read_full_weights(tal::LineReader& b1, Regression& r, int threads = 1);
void read_sensitivities(tal::LineReader& b1, Regression& r, int threads = 1);
// QACT, WQA and WQS from WQ (read_full_weights calls it).
void pack_full_weights(Regression& r);
// A10, one prior equation; k from 0.
void read_prior_equation(tal::LineReader& b1, Regression& r, int k);
void read_prior_parameter_numbers(tal::LineReader& b1, Regression& r);  // A11a
void read_prior_values(tal::LineReader& b1, Regression& r);             // A11b
void read_prior_weights(tal::LineReader& b1, Regression& r);            // A11c, one column a record
void read_log_flags(tal::LineReader& b1, Regression& r);                // A12

// A sample with the extents of the regression.
Sample create_sample(const Regression& r);
// B1 and D1: a sample's parameter values into B. Returns false when the file
// ends before they are complete.
bool read_sample_parameters(tal::LineReader& in, Sample& s);
// B2 and D2: a sample's simulated values into F.
void read_sample_values(tal::LineReader& in, Sample& s);
// D3: the interval variable of a sample, free form; a null value leaves GP
// as it was.
void read_sample_interval_value(tal::LineReader& b4, float& GP);

IntervalHeader read_interval_header(tal::LineReader& b3);  // C1
Intervals create_intervals(const IntervalHeader& h, int npar, const std::string& b3_name = {});
void read_interval_names(tal::LineReader& b3, Intervals& v);                    // C2
void read_interval_optimum_values(tal::LineReader& b3, Intervals& v);           // C3
void read_interval_weights(tal::LineReader& b3, Intervals& v);                  // C4
void read_interval_sensitivities(tal::LineReader& b3, Intervals& v, int npar);  // C5
void read_correction_factors(tal::LineReader& b3, Intervals& v);                // C6

}  // namespace vinta
