#pragma once
// The correction-factor data set OUTNAM._cf, read once from top to bottom in
// numbered groups, and the arrays of a run. Matrices are stored by columns:
// element (i,j) of a matrix with leading extent n is entry (i-1) + (j-1)*n.

#include <cstdint>
#include <string>
#include <vector>

#include "common/input/line_reader.hpp"
#include "common/report/layout.hpp"

namespace drumel {

// The layouts of the groups, as they are read; the case generator writes its
// groups through them (tal::writing_layout).
namespace layouts {
inline const tal::Layout kHeader{"5I10,2F14.0,2I10"};
inline const tal::Layout kNames10{"6(A10,1X)"};
inline const tal::Layout kNames12{"6(A12,1X)"};
inline const tal::Layout kValues8{"8F15.0"};
inline const tal::Layout kValues6{"6F13.0"};
inline const tal::Layout kIntegers8{"8I10"};
inline const tal::Layout kIntervalHeader{"6I10"};
}  // namespace layouts

// Group 1, as read.
struct Header {
  std::int32_t NPAR = 0, NOBS = 0, NQT = 0, NPRI = 0, NPRF = 0;
  double VARC = 0;
  float EC = 0;
  std::int32_t ITRANS = 0;
};

// Group 10.
struct IntervalHeader {
  std::int32_t NOINT = 0, NHI = 0, NQI = 0, NPI = 0, ITYP = 0, IDIF = 0;
};

// The regression and the intervals of a run. The counts are those of the
// header after its checks (none negative, NPAR >= 1, NQT <= NOBS).
struct DataSet {
  int npar = 0, nobs = 0, nqt = 0, nh = 0, npri = 0, nprf = 0, nprt = 0, ndat = 0;
  std::vector<std::string> PARNAM;  // NPAR, 10 characters
  std::vector<std::string> OBSNAM;  // NOBS, 12 characters
  std::vector<float> X;             // NPAR x NDAT
  std::vector<float> WH;            // NH
  std::vector<float> WQ;            // NQT x NQT
  std::vector<float> WP;            // NPRI
  std::vector<float> WTP;           // NPRF x NPRF
  std::vector<std::int32_t> NIPR;   // NPRF
  IntervalHeader ih;
  int noint = 0;
  std::vector<std::string> GNAM;  // NOINT, 12 characters
  std::vector<float> WG;          // NOINT
  std::vector<float> Z;           // NPAR x NOINT
  std::vector<double> V;          // NOBS x NOBS, when the transform switch is on
};

// The extent of an array for a count: a negative count gives an empty array.
inline size_t extent(long long n) { return n > 0 ? static_cast<size_t>(n) : 0; }

// Each group's reader replaces the arrays it fills by the values read; they
// grow with the values, whatever the counts claim.
Header read_header(tal::LineReader& cf);                  // group 1
void read_names(tal::LineReader& cf, DataSet& s);         // groups 2, 3
void read_head_weights(tal::LineReader& cf, DataSet& s);  // group 4
// Groups 5 and 6, the long lists: with more than one thread their values are
// converted on `threads` threads (the same values and messages).
void read_full_weights(tal::LineReader& cf, DataSet& s, int threads);   // group 5
void read_sensitivities(tal::LineReader& cf, DataSet& s, int threads);  // group 6
// Group 7, prior equation i (0-based).
void read_prior(tal::LineReader& cf, DataSet& s, int i);
void read_prior_parameters(tal::LineReader& cf, DataSet& s);        // group 8
void read_prior_weights(tal::LineReader& cf, DataSet& s);           // group 9
IntervalHeader read_interval_header(tal::LineReader& cf);           // group 10
void read_interval_names(tal::LineReader& cf, DataSet& s);          // group 11
void read_interval_weights(tal::LineReader& cf, DataSet& s);        // group 12
void read_interval_sensitivities(tal::LineReader& cf, DataSet& s);  // group 13
void read_error_covariance(tal::LineReader& cf, DataSet& s);        // group 14, into V by columns
// Group 15 for one prediction interval: VP, then CP(1) to CP(NOBS).
void read_prediction_moments(tal::LineReader& cf, int nobs, float& VP, std::vector<float>& CP);

}  // namespace drumel
