/*
 * Turns the counts of the header record into array extents and a memory estimate, and fills the
 * arrays of a run from its two data sets. begin_arrays sets the extents and allocates nothing; the
 * read functions then grow their vectors as the records come, and those that share the `rs` reader
 * must be called in the order of its records. complete_arrays comes last: it chooses whether R is
 * held, checks the memory for that form, and makes the arrays that no record supplies.
 */
#include "quelt/datasets.hpp"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "common/input/array_reads.hpp"
#include "common/input/fields.hpp"
#include "common/input/fixed_lists.hpp"
#include "common/input/free_reals.hpp"
#include "common/report/layout.hpp"
#include "common/runtime/errors.hpp"
#include "common/runtime/memory.hpp"
#include "common/runtime/threads.hpp"
#include "quelt/hat_columns.hpp"
#include "quelt/kernel.hpp"
#include "quelt/simulation.hpp"

namespace quelt {

namespace {

using tal::Chars;
using tal::Layout;
using namespace layouts;

// The memory the arrays of a run need, in bytes.
double array_bytes(const Header& h) {
  const double npar = extent(h.NPAR), nobs = extent(h.NOBS), nqt = extent(h.NQT), npri = extent(h.NPRI),
               nprf = extent(h.NPRF);
  // The cast of NOBS makes the whole sum a double one, so that three large counts cannot overflow
  // a 32-bit integer.
  const double ndat = std::max(0.0, static_cast<double>(h.NOBS) + h.NPRI + h.NPRF);
  double floats = npar * ndat * 2 + nqt * nqt + npar * npri + nprf * nprf + ndat * ndat + ndat * 12 + nobs;
  double doubles = npar * npar;
  // V in single precision, and the double buffer of the same extent that run() hands to svd: NOBS
  // 1000 adds 4 MB and 8 MB.
  if (h.KRDCV > 0) {
    floats += nobs * nobs;
    doubles += nobs * nobs;
  }
  // Two names and two plot symbols per weighted residual, a name counted at 32 bytes: NDAT 1000
  // gives 72000 bytes.
  return floats * sizeof(float) + doubles * sizeof(double) + ndat * 2 * (32 + sizeof(std::int32_t)) +
         extent(h.NSETS) * sizeof(float);
}

double ndat_of(const Header& h) { return std::max(0.0, static_cast<double>(h.NOBS) + h.NPRI + h.NPRF); }

// The arrays without R, with what forming its columns takes.
double tile_bytes(const Header& h) {
  const double ndat = ndat_of(h);
  // R is taken off the full sum; the padded copies of T and X that HatColumns keeps, and the
  // blocks of the simulation, are added in its place.
  return array_bytes(h) - ndat * ndat * sizeof(float) + hat_columns_bytes(ndat, extent(h.NPAR)) +
         tile_block_bytes(ndat, extent(h.NSETS), h.KPRSIM > 0, tal::thread_count());
}

// The largest R held where its columns could be formed instead: past it,
// reading the matrix from memory for every block of sets takes longer than
// forming the columns in the cache, and memory grows with NDAT squared.
constexpr double kHeldLimit = 1024.0 * 1024 * 1024;

}  // namespace

bool hold_hat_matrix(const Header& h) {
  if constexpr (kKernel == Kernel::Plain) return true;
  const double ndat = ndat_of(h), matrix = ndat * ndat * sizeof(float);
  // A budget decides alone, without a look at the available memory. An empty variable counts as
  // unset, and text that is no number reads as 0, which holds R just when NDAT is 0.
  if (const char* budget = std::getenv("QUELT_HAT_BUDGET"); budget != nullptr && *budget != '\0')
    return matrix <= std::strtod(budget, nullptr);
  // NDAT 16384 gives exactly 1 GB and may still be held; 16385 is past the limit whatever the
  // memory.
  return matrix <= kHeldLimit && array_bytes(h) <= tal::available_memory();
}

double run_bytes(const Header& h) { return hold_hat_matrix(h) ? array_bytes(h) : tile_bytes(h); }

Header read_header(tal::LineReader& rs) {
  Header h;
  tal::read(rs, kHeader,
            {&h.NPAR, &h.NOBS, &h.NH, &h.NQT, &h.NPRI, &h.NPRF, &h.NSETS, &h.ISEED, &h.VARC, &h.VART, &h.KPRIR,
             &h.KPRSIM, &h.KRDET, &h.KRDCV});
  return h;
}

Arrays begin_arrays(const Header& h, const std::string& ws_name, const std::string& rs_name) {
  Arrays a;
  a.npar = static_cast<int>(extent(h.NPAR));
  a.nobs = static_cast<int>(extent(h.NOBS));
  a.nh = static_cast<int>(extent(h.NH));
  a.nqt = static_cast<int>(extent(h.NQT));
  a.npri = static_cast<int>(extent(h.NPRI));
  a.nprf = static_cast<int>(extent(h.NPRF));
  // Summed in 64 bits, since the extent is narrowed to an int further down; a total past the bound
  // below stops before that happens.
  const long long ndat = static_cast<long long>(h.NOBS) + h.NPRI + h.NPRF;
  const double bytes = run_bytes(h);
  const std::string counts = tal::counts_text(ndat, a.npar);
  if (ndat > 2000000000LL) tal::stop_not_enough_memory(counts, bytes);
  // A line per weighted residual; a covariance row per parameter and a
  // sensitivity record per observation, 16 values to a line; a covariance
  // row per observation.
  const double row = tal::record_lines(a.npar, 16);
  tal::check_memory_before_reading(counts, bytes,
                                   {{ws_name, static_cast<double>(std::max(0LL, ndat))},
                                    {rs_name, (a.npar + a.nobs) * row + (h.KRDCV > 0 ? a.nobs : 0)}});
  // The total is clamped as a whole, but the counts one by one: NOBS 5 with NPRI -2 gives ndat 3
  // beside nobs 5. run() therefore rejects negative counts before it comes here.
  a.ndat = static_cast<int>(std::max(0LL, ndat));
  return a;
}

void complete_arrays(const Header& h, Arrays& a) {
  const size_t ndat = extent(a.ndat);
  // The form decided once: the figure checked is that of the arrays made.
  const bool held = hold_hat_matrix(h);
  const double bytes = held ? array_bytes(h) : tile_bytes(h);
  tal::check_memory(tal::counts_text(a.ndat, a.npar), bytes);
  // The check above is an estimate, so an allocation can still fail; both exceptions a vector may
  // throw for its size end in the same message as the check.
  try {
    add_prior_columns(a);
    // The new elements are left uninitialised by R's allocator, so hat_matrix must write them
    // before anything reads them. When R is not held it stays empty, which is how run() tells the
    // two forms apart.
    if (held) a.R.resize(ndat * ndat);
    a.FRQ.assign(ndat, 0.0f);
    a.BUFF2.assign(ndat, 0.0f);
    a.DM.assign(ndat, 0.0f);
    a.DV.assign(ndat, 0.0f);
  } catch (const std::bad_alloc&) {
    tal::stop_not_enough_memory(tal::counts_text(a.ndat, a.npar), bytes);
  } catch (const std::length_error&) {
    tal::stop_not_enough_memory(tal::counts_text(a.ndat, a.npar), bytes);
  }
}

// X is stored by columns, so growing it leaves the observation columns where they are and appends
// zeros: NPAR 3, NOBS 5, NDAT 7 goes from 15 to 21 entries. The sensitivities must be in place
// first.
void add_prior_columns(Arrays& a) { a.X.resize(extent(a.npar) * extent(a.ndat), 0.0f); }

Arrays create_arrays(const Header& h) {
  Arrays a = begin_arrays(h);
  const size_t npar = extent(a.npar), nobs = extent(a.nobs), ndat = extent(a.ndat);
  a.PARNAM.assign(npar, std::string(10, ' '));
  a.COV.assign(npar * npar, 0.0);
  a.W.assign(extent(a.nh), 0.0f);
  a.WQ.assign(extent(a.nqt) * extent(a.nqt), 0.0f);
  a.X.assign(npar * nobs, 0.0f);
  a.PRM.assign(npar * extent(a.npri), 0.0f);
  a.WP.assign(extent(a.npri), 0.0f);
  a.NIPR.assign(extent(a.nprf), 0);
  a.WTPS.assign(extent(a.nprf) * extent(a.nprf), 0.0f);
  a.ET.assign(h.KRDET > 0 ? nobs : 0, 0.0f);
  if (h.KRDCV > 0) a.V.assign(nobs * nobs, 0.0f);
  a.F.assign(ndat, 0.0f);
  a.E.assign(ndat, 0.0f);
  a.ISYM.assign(ndat, 0);
  a.ISYM1.assign(ndat, 0);
  a.DID.assign(ndat, std::string(12, ' '));
  a.DID1.assign(ndat, std::string(12, ' '));
  // Comes after X has its observation columns, which it extends to NDAT columns.
  complete_arrays(h, a);
  return a;
}

void read_residuals(tal::LineReader& ws, Arrays& a) {
  for (auto* v : {&a.F, &a.E}) v->clear();
  for (auto* v : {&a.ISYM, &a.ISYM1}) v->clear();
  for (auto* v : {&a.DID, &a.DID1}) v->clear();
  for (int i = 0; i < a.ndat; ++i) {
    float f = 0, e = 0;
    std::int32_t isym = 0;
    std::string did(12, ' ');
    tal::read(ws, kResidualLine, {&f, &e, &isym, Chars{&did, 12}});
    a.F.push_back(f);
    a.E.push_back(e);
    a.ISYM.push_back(isym);
    a.ISYM1.push_back(isym);
    // The copy comes before the move, which leaves `did` without its text.
    a.DID1.push_back(did);
    a.DID.push_back(std::move(did));
  }
}

void read_parameter_names(tal::LineReader& rs, Arrays& a) {
  tal::read_names(rs, kParameterNames, a.PARNAM, extent(a.npar), 10);
}

void read_covariance(tal::LineReader& rs, Arrays& a) {
  const size_t n = extent(a.npar);
  // The rows from the diagonal on, as read; the matrix once they are all there.
  std::vector<double> upper;
  // Row i has n - i values: for NPAR 3 the records hold 3, 2 and 1.
  for (size_t i = 0; i < n; ++i) tal::read_appending(rs, kCovarianceRow, upper, n - i);
  a.COV.assign(n * n, 0.0);
  size_t k = 0;
  // k runs through `upper` without a gap: for NPAR 3, entries 0 to 2 are row 0 and entry 3 is the
  // diagonal of row 1. Both triangles take the same value, so COV is exactly symmetric.
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i; j < n; ++j, ++k) {
      a.COV[i + j * n] = upper[k];
      a.COV[j + i * n] = upper[k];
    }
}

void read_head_weights(tal::LineReader& rs, Arrays& a) {
  a.W.clear();
  if (a.nh > 0) tal::read_appending(rs, kValues16, a.W, extent(a.nh));
}

void read_full_weights(tal::LineReader& rs, Arrays& a, int threads) {
  tal::read_square_by_rows(rs, kValues16, a.WQ, extent(a.nqt), threads);
}

void read_sensitivities(tal::LineReader& rs, Arrays& a, int threads) {
  tal::read_columns(rs, kValues16, a.X, extent(a.nobs), extent(a.npar), threads);
}

void read_prior(tal::LineReader& rs, Arrays& a) {
  const size_t npar = extent(a.npar);
  a.PRM.clear();
  a.WP.clear();
  // A record holds a column of PRM followed by its weight: NPAR 3 means four values, three for PRM
  // and one for WP.
  for (size_t i = 0; i < extent(a.npri); ++i) tal::read_appending(rs, kValues8, a.PRM, npar, a.WP, 1);
}

RecordLines read_full_weight_prior(tal::LineReader& rs, Arrays& a) {
  const size_t n = extent(a.nprf);
  a.NIPR.clear();
  a.WTPS.clear();
  if (n == 0) return {};
  tal::read_appending(rs, kIntegers16, a.NIPR, n);
  RecordLines lines;
  lines.first = rs.line_number() + 1;
  tal::read_square_by_rows(rs, kValues8, a.WTPS, n);
  lines.last = rs.line_number();
  return lines;
}

void read_true_errors(tal::LineReader& rs, Arrays& a) {
  a.ET.clear();
  tal::FreeReader r(rs);
  tal::append_values(r, a.ET, extent(a.nobs));
}

void read_error_covariance(tal::LineReader& rs, Arrays& a, int threads) {
  const size_t n = extent(a.nobs);
  a.V.clear();
  // Row by row, as the values come; then stored by columns.
  tal::read_free_reals(rs, a.V, n * n, threads);
  // For NOBS 3 the second value read, row 1 and column 2, moves from index 1 to index 3.
  tal::transpose_square(a.V, n);
}

}  // namespace quelt
