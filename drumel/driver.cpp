#include "drumel/driver.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/input/counts.hpp"
#include "common/input/findinp.hpp"
#include "common/input/line_reader.hpp"
#include "common/report/edit.hpp"
#include "common/runtime/messages.hpp"
#include "common/runtime/startup.hpp"
#include "common/runtime/errors.hpp"
#include "common/runtime/memory.hpp"
#include "common/runtime/threads.hpp"
#include "common/runtime/output_units.hpp"
#include "drumel/datasets.hpp"
#include "drumel/factors.hpp"
#include "drumel/free_rows.hpp"
#include "drumel/hatmat.hpp"
#include "drumel/kernel.hpp"
#include "drumel/report.hpp"
#include "drumel/transforms.hpp"

namespace drumel {

namespace {

const tal::ProgramIdentity kIdentity{"DRUMEL.ERR", 3, 11, title_layout(), kVersion};

std::string in_group(int group, const std::string& file) {
  return " IN GROUP " + std::to_string(group) + " OF FILE " + file;
}

// The memory of the arrays, the weighted covariance and the work of the hat
// matrix included.
double array_bytes(const Header& h) {
  const double npar = h.NPAR, nobs = h.NOBS, nqt = h.NQT, nprf = h.NPRF;
  const double nd = static_cast<double>(h.NOBS) + h.NPRI + h.NPRF;
  const double floats = npar * nd + nobs + nqt * nqt + h.NPRI + nprf * nprf;
  double doubles = npar * nd + (h.ITRANS == 1 ? nobs * nobs + nqt * nqt : 0);
  // The fast kernels: D by rows, two blocks of rows of H, WQ by groups of
  // four columns.
  doubles += kKernel == Kernel::Plain ? nobs * nobs : npar * nobs + (1 << 19) + (h.ITRANS == 1 ? nqt * (nqt + 3) : 0);
  return floats * 4 + doubles * 8 + (npar + nobs) * 48 + nprf * 4;
}

// The counts of the arrays, checked against the memory available. Nothing
// is allocated here: the arrays grow with the groups read. A data set too
// short for its counts (a sensitivity record of NPAR values, six to a line,
// per observation; a line per prior equation; a covariance row per
// observation) is left to end at its end; the memory is checked again when
// it is read.
DataSet begin_arrays(const Header& h, const std::string& cf_name) {
  const long long ndat = static_cast<long long>(h.NOBS) + h.NPRI + h.NPRF;
  const std::string counts = tal::counts_text(ndat, h.NPAR);
  const double bytes = array_bytes(h);
  const double nobs = h.NOBS;
  const tal::LinesNeeded lines{cf_name, nobs * tal::record_lines(h.NPAR, 6) + h.NPRI + (h.ITRANS == 1 ? nobs : 0)};
  if (ndat > 2000000000LL) tal::stop_counts_beyond_the_arrays(counts, bytes, {lines});
  tal::check_memory_before_reading(counts, bytes, {lines});
  DataSet s;
  s.npar = h.NPAR;
  s.nobs = h.NOBS;
  s.nqt = h.NQT;
  s.nh = h.NOBS - h.NQT;
  s.npri = h.NPRI;
  s.nprf = h.NPRF;
  s.nprt = h.NPRI + h.NPRF;
  s.ndat = static_cast<int>(ndat);
  return s;
}

// The interval arrays grow as their groups are read; only the memory they
// would take is checked here, before the groups are read (a data set too
// short for a sensitivity record per interval is left to end at its end) and
// again once they are.
void check_interval_memory(const DataSet& s, bool with_cp, const std::string& cf_name_before_reading) {
  const double ni = s.noint;
  // The fast sums: Q and the sums with V for every interval, and Q by
  // groups of eight intervals in double precision.
  const double fast = kKernel == Kernel::Fast ? ni * 4.0 * (s.ndat + s.nobs) + (ni + 7) * 8.0 * s.nobs : 0;
  const double bytes = ni * (48 + 4 + 4.0 * s.npar) + fast + 4.0 * s.ndat + (with_cp ? 4.0 * s.nobs : 0);
  const std::string counts = "NOINT = " + std::to_string(s.noint) + " AND NPAR = " + std::to_string(s.npar);
  if (cf_name_before_reading.empty()) tal::check_memory(counts, bytes);
  else tal::check_memory_before_reading(counts, bytes, {{cf_name_before_reading, ni * tal::record_lines(s.npar, 6)}});
}

// The interval group that names a type. A type below 2 is a confidence
// interval, as the headings, the weights and the formulas all take it; a
// type above 2 is refused, since the headings would call it a confidence
// interval and the formulas a prediction interval.
void check_interval_header(tal::OutputUnit& report, const IntervalHeader& ih, const std::string& file) {
  tal::check_not_negative(report, {{"NOINT", ih.NOINT}}, in_group(10, file));
  if (ih.NOINT >= 1 && ih.ITYP > 2)
    tal::reject(report, " ERROR: INTERVAL TYPE ITYP = " + std::to_string(ih.ITYP) + in_group(10, file) +
                            " IS NEITHER 1 (CONFIDENCE) NOR 2 (PREDICTION)");
}

// The stop of a singular normal matrix, with the parameter and the pivot that
// ended the factoring named on standard error.
[[noreturn]] void stop_singular(const DataSet& s, const Singular& why) {
  const tal::SolvePivot& failed = why.pivot;
  const size_t k = static_cast<size_t>(failed.k - 1);
  const auto bare = [](std::string t) {
    t.erase(0, t.find_first_not_of(' '));
    return tal::trimmed(t);
  };
  const std::string name = k < s.PARNAM.size() ? bare(s.PARNAM[k]) : std::string();
  const std::string value = bare(tal::edit_G(failed.value, 12, 5, 1));
  const std::string parameter = "parameter " + std::to_string(failed.k) + " (" + name + ")";
  if (why.no_sensitivity && std::isnan(failed.value))
    tal::note("the normal matrix is singular: " + parameter +
              " has a weighted sensitivity that is not a number (its diagonal element, the pivot, is NaN)");
  else if (why.no_sensitivity)
    tal::note("the normal matrix is singular: " + parameter + " has no weighted sensitivity (its diagonal element, the pivot, is " +
              value + "); give it a sensitivity or prior information, or leave it out of the estimation");
  else
    tal::note("the scaled normal matrix is singular: pivot " + std::to_string(failed.k) + ", of " + parameter + ", is " +
              value + ", below 1.0E-13: its weighted sensitivities are nearly a combination of"
              " those of the parameters before it");
  tal::stop_message(" C MATRIX SINGULAR", tal::kStatusWrong);
}

// The free-form statements at the end of the data set, the covariance rows
// and the prediction moments: through the fast reader, or in the plain build
// through the data set's own reader.
class FreeStatements {
 public:
  explicit FreeStatements(tal::LineReader& cf) : cf_(cf) {}
  void covariance(DataSet& s) {
    if constexpr (kKernel == Kernel::Plain) {
      read_error_covariance(cf_, s);
      return;
    }
    fast_.emplace(cf_);
    fast_->append_rows(s.V, extent(s.nobs));
  }
  void moments(int nobs, float& VP, std::vector<float>& CP) {
    if (fast_) fast_->read_moments(VP, CP);
    else read_prediction_moments(cf_, nobs, VP, CP);
  }
  // Every statement the run needs is read.
  void finish() {
    if (fast_) fast_->finish();
    else cf_.finish_reading();
  }

 private:
  tal::LineReader& cf_;
  std::optional<FreeRows> fast_;
};

// DFC, DFU and DFP, and the sum A of the prior trace and tr(V CF) (when V is
// given), from the solved sensitivities D.
HatSums hat_sums(const DataSet& s, std::span<const double> D, float& A) {
  HatSums sums;
  sums.DFP = prior_sum(s.npar, s.ndat, s.nobs, s.nprt, s.X, D);
  A = static_cast<float>(s.nprt - static_cast<double>(sums.DFP));
  if constexpr (kKernel == Kernel::Plain) {
    std::vector<double> CF(extent(s.nobs) * extent(s.nobs));
    observation_block(s.npar, s.nobs, s.X, D, CF, sums.DFC, sums.DFU);
    if (!s.V.empty()) A = trace_product(s.nobs, s.V, CF, A);
  } else {
    observation_sums(s.npar, s.nobs, s.X, D, s.V, sums.DFC, sums.DFU, A);
  }
  return sums;
}

// Blocks I0 to I8; the moments of a prediction interval are read when its
// turn comes.
void interval_part(tal::OutputUnit& report, const DataSet& s, std::span<const double> D, const RegionFactors& region,
                   const Header& h, FreeStatements& statements) {
  const bool exact = h.ITRANS == 1, prediction = s.ih.ITYP == 2;
  write_interval_section(report, s);
  std::vector<IntervalSums> all;
  if constexpr (kKernel == Kernel::Fast) all = all_interval_sums(s, D, s.V);
  std::vector<float> CP(exact && prediction ? extent(s.nobs) : 0);
  // A value left out of the moments (a null value) keeps the one before.
  float VP = 0;
  for (int j = 1; j <= s.noint; ++j) {
    write_interval_heading(report, s, j);
    const IntervalSums q =
        kKernel == Kernel::Fast ? std::move(all[static_cast<size_t>(j - 1)]) : interval_sums(s, D, s.V, j - 1);
    const float WG = s.WG[static_cast<size_t>(j - 1)];
    IntervalFactors f;
    if (!prediction) {
      f = confidence_factors(q, exact, region, h.EC, h.VARC);
    } else if (!exact) {
      VP = static_cast<float>(1 / (static_cast<double>(WG) * WG));
      f = prediction_factors(q, false, region, h.EC, h.VARC, VP, 0, WG);
    } else {
      statements.moments(s.nobs, VP, CP);
      write_prediction_moments(report, s, VP, CP);
      TRANSCP(s.nobs, s.nh, s.nqt, CP, s.WH, s.WQ);
      double UCP = 0;
      for (size_t i = 0; i < CP.size(); ++i) UCP += static_cast<double>(q.Q[i]) * CP[i];
      f = prediction_factors(q, true, region, h.EC, h.VARC, VP, UCP, WG);
    }
    if (exact) write_interval_exact(report, f);
    write_interval_bounds(report, f);
  }
}

}  // namespace

DataSet read_groups(tal::LineReader& cf, tal::OutputUnit& report, Header& h) {
  h = read_header(cf);
  h.ITRANS = h.ITRANS > 0 ? 1 : 0;
  std::string_view ec_note;
  if (h.EC < 0.0f) {
    h.EC = 0.8f;
    ec_note = "(WAS RESET BECAUSE IN INPUT FILE EC<0.0)";
  } else if (h.EC > 1.0f) {
    h.EC = 0.8f;
    ec_note = "(WAS RESET BECAUSE IN INPUT FILE EC>1.0)";
  }
  write_header(report, h, static_cast<std::int32_t>(static_cast<long long>(h.NOBS) - h.NQT), ec_note);
  tal::check_regression_counts(report, h.NPAR, h.NOBS, h.NQT, h.NPRI, h.NPRF, in_group(1, cf.name()));

  DataSet s = begin_arrays(h, cf.name());
  read_names(cf, s);
  write_weights_heading(report);
  read_head_weights(cf, s);
  write_head_weights(report, s);
  // The plain build reads every list on the one thread.
  const int threads = tal::run_threads(kKernel);
  read_full_weights(cf, s, threads);
  write_full_weights(report, s);
  read_sensitivities(cf, s, threads);
  write_sensitivities(report, s);
  for (int i = 0; i < s.npri; ++i) {
    read_prior(cf, s, i);
    write_prior(report, s, i);
  }
  if (s.nprf >= 1) {
    read_prior_parameters(cf, s);
    tal::check_prior_parameter_numbers(report, s.NIPR, s.npar, in_group(8, cf.name()));
    write_prior_parameters(report, s);
    read_prior_weights(cf, s);
    write_prior_weights(report, s);
  }

  s.ih = read_interval_header(cf);
  check_interval_header(report, s.ih, cf.name());
  s.noint = s.ih.NOINT;
  if (s.noint >= 1) {
    check_interval_memory(s, h.ITRANS == 1 && s.ih.ITYP == 2, cf.name());
    read_interval_names(cf, s);
    read_interval_weights(cf, s);
    if (s.ih.ITYP != 2) std::fill(s.WG.begin(), s.WG.end(), 0.0f);
    write_interval_weights(report, s);
    read_interval_sensitivities(cf, s);
    write_interval_sensitivities(report, s);
  }
  return s;
}

void run(const char* arg) {
  tal::ConsoleUnit console_out(std::cout);
  tal::Console console{console_out, std::cin};

  const std::string outnam = tal::start_program(kIdentity, arg, console);
  tal::FileUnit report(tal::file_name(outnam, ".#cf"));
  tal::write_title(report, kIdentity);

  tal::LineReader cf;
  const std::string cf_name = tal::file_name(outnam, "._cf");
  tal::open_data_set(cf, cf_name, console);

  Header h;
  DataSet s = read_groups(cf, report, h);
  const bool exact = h.ITRANS == 1;
  const bool intervals = s.noint >= 1;
  FreeStatements statements(cf);
  if (exact) {
    statements.covariance(s);
    TRANSV(s.nh, s.nqt, s.V, s.WH, s.WQ);
  }

  // Every group before the moments is read: the columns of the prior
  // equations with a full weight matrix, which TRANSX forms, and D.
  tal::check_memory(tal::counts_text(s.ndat, s.npar), array_bytes(h));
  s.X.resize(extent(s.npar) * extent(s.ndat), 0.0f);
  std::vector<double> D(extent(s.npar) * extent(s.ndat), 0.0);
  TRANSX(s.ndat, s.nobs, s.nh, s.nqt, s.npri, s.nprf, s.npar, s.X, s.WH, s.WQ, s.WP, s.WTP, s.NIPR, D);
  Singular why;
  if (!solve_normal_equations(s.npar, s.ndat, s.X, D, &why)) stop_singular(s, why);
  float A = 0;
  const HatSums sums = hat_sums(s, D, A);

  write_region_heading(report);
  const RegionFactors region = region_factors(s, h.EC, exact, s.V, A, sums);
  if (exact) write_region_exact(report, region);
  write_region_bounds(report, region);

  if (intervals) {
    check_interval_memory(s, exact && s.ih.ITYP == 2, {});
    interval_part(report, s, D, region, h, statements);
  }
  statements.finish();

  tal::stop_plain(tal::kStatusDone);
}

}  // namespace drumel
