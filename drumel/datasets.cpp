/*
 * Moves the groups of the data set from one line reader into the arrays of a run. Each function
 * takes up where the last one left the file, so calls must follow the group order, and the counts
 * in DataSet must be set before the arrays they size are read. Most groups have fixed layouts; the
 * covariance and the prediction moments are free-form.
 */
#include "drumel/datasets.hpp"

#include "common/input/array_reads.hpp"
#include "common/input/fields.hpp"
#include "common/input/fixed_lists.hpp"
#include "common/report/layout.hpp"

namespace drumel {

namespace {

using tal::Layout;
using namespace layouts;

}  // namespace

Header read_header(tal::LineReader& cf) {
  Header h;
  tal::read(cf, kHeader, {&h.NPAR, &h.NOBS, &h.NQT, &h.NPRI, &h.NPRF, &h.VARC, &h.EC, &h.ITRANS});
  return h;
}

void read_names(tal::LineReader& cf, DataSet& s) {
  tal::read_names(cf, kNames10, s.PARNAM, extent(s.npar), 10);
  tal::read_names(cf, kNames12, s.OBSNAM, extent(s.nobs), 12);
}

void read_head_weights(tal::LineReader& cf, DataSet& s) {
  // Without head observations no record is read, and WH must still end up empty.
  s.WH.clear();
  if (s.nh >= 1) tal::read_appending(cf, kValues8, s.WH, extent(s.nh));
}

void read_full_weights(tal::LineReader& cf, DataSet& s, int threads) {
  tal::read_square_by_rows(cf, kValues8, s.WQ, extent(s.nqt), threads);
}

void read_sensitivities(tal::LineReader& cf, DataSet& s, int threads) {
  tal::read_columns(cf, kValues6, s.X, extent(s.nobs), extent(s.npar), threads);
}

void read_prior(tal::LineReader& cf, DataSet& s, int i) {
  const size_t npar = extent(s.npar);
  // Equation i follows the observations and equations 0 to i-1.
  s.X.resize((extent(s.nobs) + static_cast<size_t>(i)) * npar);
  // Cutting both arrays to the entries before equation i makes the appended values land in its
  // place. With nobs = 3, npar = 2 and i = 1, X keeps 8 values and WP one. Equations must come in
  // order from 0, since a skipped one would be left as zeros.
  s.WP.resize(static_cast<size_t>(i));
  tal::read_appending(cf, kValues8, s.X, npar, s.WP, 1);
}

void read_prior_parameters(tal::LineReader& cf, DataSet& s) {
  tal::read_replacing(cf, kIntegers8, s.NIPR, extent(s.nprf));
}

void read_prior_weights(tal::LineReader& cf, DataSet& s) {
  tal::read_columns(cf, kValues6, s.WTP, extent(s.nprf), extent(s.nprf));
}

IntervalHeader read_interval_header(tal::LineReader& cf) {
  IntervalHeader h;
  tal::read(cf, kIntervalHeader, {&h.NOINT, &h.NHI, &h.NQI, &h.NPI, &h.ITYP, &h.IDIF});
  return h;
}

void read_interval_names(tal::LineReader& cf, DataSet& s) {
  tal::read_names(cf, kNames12, s.GNAM, extent(s.noint), 12);
}

void read_interval_weights(tal::LineReader& cf, DataSet& s) {
  tal::read_replacing(cf, kValues8, s.WG, extent(s.noint));
}

void read_interval_sensitivities(tal::LineReader& cf, DataSet& s) {
  tal::read_columns(cf, kValues6, s.Z, extent(s.noint), extent(s.npar));
}

void read_error_covariance(tal::LineReader& cf, DataSet& s) {
  const size_t n = extent(s.nobs);
  s.V.clear();
  // Row by row, as the rows come; then stored by columns.
  for (size_t i = 0; i < n; ++i) {
    tal::FreeReader r(cf);
    tal::append_values(r, s.V, n);
  }
  // For n = 2, rows (1, 2) and (3, 4) arrive as 1 2 3 4 and become 1 3 2 4.
  tal::transpose_square(s.V, n);
}

void read_prediction_moments(tal::LineReader& cf, int nobs, float& VP, std::vector<float>& CP) {
  tal::FreeReader r(cf);
  r.get(VP);
  // CP is filled in place, never grown, so the caller must size it to nobs first.
  for (size_t i = 0; i < extent(nobs); ++i) r.get(CP[i]);
}

}  // namespace drumel
