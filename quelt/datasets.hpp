#pragma once
// The residual-analysis data sets: OUTNAM._ws (one line per weighted
// residual) and OUTNAM._rs (counts, options, matrices), and the arrays of a
// run, at the extents that the header counts give.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/input/line_reader.hpp"
#include "common/report/layout.hpp"

namespace quelt {

// The layouts of the records, as they are read; the case generator writes
// its records through them (tal::writing_layout).
namespace layouts {
inline const tal::Layout kResidualLine{"2(G15.7,1X),I5,2X,A"};
inline const tal::Layout kHeader{"7I5,I10,F25.0,F10.0,4I5"};
inline const tal::Layout kParameterNames{"6(A10,1X)"};
inline const tal::Layout kCovarianceRow{"16F25.0"};
inline const tal::Layout kValues16{"16F15.0"};
inline const tal::Layout kValues8{"8F15.0"};
inline const tal::Layout kIntegers16{"16I5"};
}  // namespace layouts

// Record R1 of OUTNAM._rs.
struct Header {
  std::int32_t NPAR = 0, NOBS = 0, NH = 0, NQT = 0, NPRI = 0, NPRF = 0, NSETS = 0, ISEED = 0;
  double VARC = 0;
  float VART = 0;
  std::int32_t KPRIR = 0, KPRSIM = 0, KRDET = 0, KRDCV = 0;
};

// An allocator whose vectors leave new elements of a trivial type
// uninitialised: for an array that is written in full before it is read.
template <class T>
struct Uninitialized : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = Uninitialized<U>;
  };
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// The arrays of a run. Matrices are stored by columns: element (i,j) of a
// matrix with leading extent n is entry (i-1) + (j-1)*n. Negative counts give
// empty arrays.
struct Arrays {
  int npar = 0, nobs = 0, nh = 0, nqt = 0, npri = 0, nprf = 0, ndat = 0;
  std::vector<std::string> PARNAM;  // 10 characters
  std::vector<double> COV;          // NPAR x NPAR
  std::vector<float> W;             // NH: square roots of the head weights
  std::vector<float> WQ;            // NQT x NQT
  std::vector<float> X;             // NPAR x NDAT
  std::vector<float> PRM;           // NPAR x NPRI
  std::vector<float> WP;            // NPRI
  std::vector<std::int32_t> NIPR;   // NPRF
  std::vector<float> WTPS;          // NPRF x NPRF
  std::vector<float> ET;            // NOBS, when mean true errors are read
  std::vector<float> V;             // NOBS x NOBS, when the error covariance is read
  std::vector<float> F, E;          // NDAT
  std::vector<std::int32_t> ISYM, ISYM1;
  std::vector<std::string> DID, DID1;          // 12 characters
  std::vector<float, Uninitialized<float>> R;  // NDAT x NDAT, written in full by hat_matrix
  std::vector<float> FRQ, BUFF2;               // NDAT
  std::vector<float> DM, DV;                   // NDAT
};

// The extent of an array for a count: a negative count gives an empty array.
inline size_t extent(std::int32_t n) { return n > 0 ? static_cast<size_t>(n) : 0; }

// Reads record R1.
Header read_header(tal::LineReader& rs);

// The counts of the arrays, none allocated yet: the arrays read grow with
// the records read. A run too large for the memory available stops here with
// a message that names the counts and the memory they need, unless one of
// the data sets (named when known) is too short to hold its counts: its
// reading then ends at its end, and complete_arrays checks the memory.
Arrays begin_arrays(const Header& h, const std::string& ws_name = {}, const std::string& rs_name = {});
// Whether the run holds the NDAT x NDAT matrix R: always in the plain build;
// in the fast build where it takes at most the test's budget (environment
// variable QUELT_HAT_BUDGET, bytes; set only by the tests, to force either
// form) or, without one, at most 1 GB and the run fits in the memory the
// process may take. Otherwise its columns are formed from T and X as they
// are needed (HatColumns), the same bits in memory of O(NDAT NPAR).
bool hold_hat_matrix(const Header& h);
// The memory the arrays of a run need in the form hold_hat_matrix chooses, in bytes.
double run_bytes(const Header& h);
// The arrays that are not read (the prior columns of X, the hat matrix when
// it is held, and the work vectors), once both data sets are read.
void complete_arrays(const Header& h, Arrays& a);
// The prior columns of X alone, zero until the weighting builds them.
void add_prior_columns(Arrays& a);
// All arrays at their extents, filled with zeros (R excepted, see above).
Arrays create_arrays(const Header& h);

// Record W1 of OUTNAM._ws: NDAT lines of abscissa, weighted residual, plot
// symbol and name.
void read_residuals(tal::LineReader& ws, Arrays& a);

// The records of OUTNAM._rs after the header, one function per record kind.
// Each replaces the arrays it reads by the values read.
void read_parameter_names(tal::LineReader& rs, Arrays& a);  // R2
void read_covariance(tal::LineReader& rs, Arrays& a);       // R3
void read_head_weights(tal::LineReader& rs, Arrays& a);     // R4
// R5, one row a record, and R6, one observation a record; with more than one
// thread the records are converted on that many.
void read_full_weights(tal::LineReader& rs, Arrays& a, int threads = 1);
void read_sensitivities(tal::LineReader& rs, Arrays& a, int threads = 1);
void read_prior(tal::LineReader& rs, Arrays& a);  // R7
// The lines a record took in its file (none: 0 and 0).
struct RecordLines {
  long first = 0, last = 0;
};
// R8a, then R8b, whose lines it returns.
RecordLines read_full_weight_prior(tal::LineReader& rs, Arrays& a);
void read_true_errors(tal::LineReader& rs, Arrays& a);  // R9
// R10, one statement of NOBS x NOBS values; with more than one thread they
// are converted on that many.
void read_error_covariance(tal::LineReader& rs, Arrays& a, int threads = 1);

}  // namespace quelt
