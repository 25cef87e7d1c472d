/*
 * Takes a run from the opening of its data sets to the final stop. The header is checked before
 * its counts size an array; the records are then read in file order, with tables echoed to the
 * report on the way. The shared arrays are completed, weighted, put through the hat matrix and the
 * statistics, and sorted, so the order of the calls in run() matters. The simulation and its
 * correlation file follow when NSETS is at least 1.
 */
#include "quelt/driver.hpp"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "common/input/counts.hpp"
#include "common/input/line_reader.hpp"
#include "common/runtime/startup.hpp"
#include "common/report/format.hpp"
#include "common/runtime/errors.hpp"
#include "common/runtime/output_file.hpp"
#include "common/runtime/scratch_file.hpp"
#include "common/runtime/messages.hpp"
#include "common/runtime/progress.hpp"
#include "common/runtime/threads.hpp"
#include "common/runtime/output_units.hpp"
#include "quelt/datasets.hpp"
#include "quelt/hat_columns.hpp"
#include "quelt/kernel.hpp"
#include "quelt/prior_weights.hpp"
#include "quelt/random.hpp"
#include "quelt/report.hpp"
#include "quelt/simulation.hpp"
#include "quelt/statistics.hpp"
#include "quelt/svd.hpp"

namespace quelt {

namespace {

const tal::ProgramIdentity kIdentity{"QUELT.ERR", 2, 8, title_layout(), kVersion};

// The scratch file of the simulated sets: unnamed, gone when the run ends,
// whichever way it ends.
class ScratchFile {
 public:
  ScratchFile() : file_(tal::open_scratch_file(&tried_)) {
    // A throw from the constructor means the destructor does not run, so fclose is not given a
    // null pointer.
    if (file_ == nullptr)
      throw tal::FileError(
          tal::FileFailure::Create, "(scratch file of the simulated sets)", 0,
          std::string(std::strerror(errno)) + ", " + tried_ + "; TMPDIR chooses a folder where it can be written");
  }
  ~ScratchFile() { std::fclose(file_); }
  // A copy would close the same file a second time.
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  std::FILE* get() const { return file_; }

 private:
  // Must stay declared before file_: members are initialised in this order, and opening the file
  // writes to this string.
  std::string tried_;
  std::FILE* file_;
};

}  // namespace

void check_header(tal::OutputUnit& report, const Header& h, std::int32_t iseed_read, const std::string& rs_name) {
  // Added in 64 bits, so that large NH and NQT cannot wrap round to match NOBS.
  if (h.NOBS != static_cast<long long>(h.NH) + h.NQT) tal::reject(report, " ERROR: NOBS NOT EQUAL TO NH+NQT");
  // A negative count would leave the arrays of the other counts too small.
  tal::check_not_negative(
      report, {{"NPAR", h.NPAR}, {"NOBS", h.NOBS}, {"NH", h.NH}, {"NQT", h.NQT}, {"NPRI", h.NPRI}, {"NPRF", h.NPRF}},
      " IN FILE " + rs_name);
  // The seed matters just when sets are simulated. The test is on the seed made negative, while
  // the message shows it as it was read.
  if (h.NSETS >= 1 && !seed_is_valid(h.ISEED))
    tal::reject(report, " ERROR: NUMBER FOR RANDOM NUMBER GENERATOR " + std::to_string(iseed_read) + " IN FILE " +
                            rs_name + " IS OUTSIDE -1618033 TO 1618033");
}

Header read_checked_header(tal::LineReader& rs, tal::OutputUnit& report) {
  Header h = read_header(rs);
  const std::int32_t iseed_read = h.ISEED;
  if (h.ISEED > 0) h.ISEED = -h.ISEED;
  // The echo goes out before the check, so a rejected header already stands in the report.
  write_header(report, h);
  check_header(report, h, iseed_read, rs.name());
  return h;
}

void read_data(tal::LineReader& ws, tal::LineReader& rs, tal::OutputUnit& report, const Header& h, Arrays& a,
               int threads, bool rest_unread) {
  // The reads from `rs` follow the order of its records. Writing a table straight after its read
  // puts it in the report before a later record can stop the run.
  read_residuals(ws, a);
  read_parameter_names(rs, a);
  read_covariance(rs, a);
  write_covariance(report, a);
  read_head_weights(rs, a);
  write_head_weights(report, a);
  read_full_weights(rs, a, threads);
  write_full_weights(report, a);
  read_sensitivities(rs, a, threads);
  write_sensitivities(report, a);
  read_prior(rs, a);
  const RecordLines r8b = read_full_weight_prior(rs, a);
  // The entries of NIPR name parameters, so they are checked here, before run() goes on to the
  // weighting.
  tal::check_prior_parameter_numbers(report, a.NIPR, a.npar, " IN FILE " + rs.name());
  warn_if_not_symmetric(a.WTPS, a.nprf, rs.name(), r8b.first, r8b.last);
  // These two record kinds are read just when their switches are positive, and in this order.
  if (h.KRDET > 0) read_true_errors(rs, a);
  if (h.KRDCV > 0) read_error_covariance(rs, a, threads);
  ws.finish_reading();
  if (!rest_unread) rs.finish_reading();
}

void run(const char* arg) {
  tal::ConsoleUnit console_out(std::cout);
  tal::Console console{console_out, std::cin};

  const int threads = tal::run_threads(kKernel);
  tal::show_title(kIdentity, console);
  // Opened before the prefix is asked for, so that a missing writable folder ends the run before
  // the user has typed anything.
  ScratchFile scratch;
  const std::string outnam = tal::find_prefix(kIdentity, arg, console);

  tal::FileUnit report(tal::file_name(outnam, ".#nr"));
  tal::write_title(report, kIdentity);
  tal::FileUnit plot(tal::file_name(outnam, "._md"));

  tal::LineReader ws;
  const std::string ws_name = tal::file_name(outnam, "._ws");
  tal::open_data_set(ws, ws_name, console);
  write_residual_file_name(report, ws_name);
  tal::LineReader rs;
  const std::string rs_name = tal::file_name(outnam, "._rs");
  tal::open_data_set(rs, rs_name, console);

  const Header h = read_checked_header(rs, report);
  // From here on `vart` is the square root of the header's value, taken in double precision and
  // then rounded: VART 4 gives 2.
  const float vart = static_cast<float>(std::sqrt(static_cast<double>(h.VART)));

  Arrays a = begin_arrays(h, ws_name, rs_name);
  read_data(ws, rs, report, h, a, threads);
  complete_arrays(h, a);
  if (h.KRDCV > 0) {
    const double n = a.nobs;
    tal::Progress progress(tal::program_name(), "square root of the error covariance matrix", 0, 10 * n * n * n);
    // The cast comes before the product: NOBS 50000 squared is 2.5e9, more than an int holds.
    std::vector<double> buff1(static_cast<size_t>(a.nobs) * a.nobs), buff3(a.nobs);
    const SvdResult r = svd(a.nobs, a.V, buff1, buff3, a.nobs, console_iteration_warning(console), threads);
    if (r.fault != SvdFault::none) tal::reject(report, svd_fault_message(r) + " IN FILE " + rs_name);
  }

  weight(h, a, threads);
  // R held, or its columns formed from T and X where they are needed.
  std::unique_ptr<HatColumns> hat;
  Statistics stats;
  // With NDAT 0 a held R is empty too, so the count is tested as well; otherwise an empty R means
  // its columns are to be formed.
  if (!a.R.empty() || a.ndat == 0) {
    {
      const double ndat = a.ndat;
      tal::Progress progress(tal::program_name(), "hat matrix", 0, ndat * ndat * a.npar);
      hat_matrix(a, h.VARC, threads);
    }
    // The statistics are taken from the hat matrix, so they come before the step to the identity
    // less that matrix.
    stats = residual_statistics(a, threads);
    identity_minus_hat(a, threads);
  } else {
    // The constructor copies X and forms T from X and COV, so it must follow the weighting; later
    // changes to X would not reach it.
    hat = std::make_unique<HatColumns>(a, h.VARC, threads);
    const double ndat = a.ndat;
    tal::Progress progress(tal::program_name(), "hat matrix", 0, ndat * ndat * a.npar);
    stats = residual_statistics(a, *hat, threads);
  }
  write_statistics(report, stats);
  plotting_positions(a);
  sort_residuals(a);
  write_ordered_residuals(report, a);

  if (h.NSETS >= 1) {
    RandomState rng;
    rng.iseed = h.ISEED;
    // `hat` is null when R is held, which tells the callee to use the matrix in `a`.
    const Correlation c = simulate(h, a, vart, stats, rng, scratch.get(), report, plot, threads, hat.get());
    write_correlation(report, c);
    tal::FileUnit ce(tal::file_name(outnam, "._ce"));
    write_correlations(ce, c);
  }
  if (h.KPRIR > 0) write_identity_minus_hat(report, a, hat.get());

  tal::stop_plain(tal::kStatusDone);
}

}  // namespace quelt
