/*
 * Runs the nonlinearity measures from the program's argument to its exit status. The regression is
 * read and echoed, the normal matrix is formed from it, and the samples of the region and then of
 * the intervals are worked through against both. The report passes through one OrderedJobs, which
 * lets tables be formatted while reading goes on, so an array handed to a job must not change
 * until that job is done. The region comes before the intervals because their phase takes its
 * SLIN.
 */
#include "vinta/driver.hpp"

#include <algorithm>
#include <iostream>
#include <limits>
#include <string>

#include "common/input/counts.hpp"
#include "common/input/line_reader.hpp"
#include "common/runtime/startup.hpp"
#include "common/report/edit.hpp"
#include "common/report/format.hpp"
#include "common/runtime/errors.hpp"
#include "common/runtime/output_units.hpp"
#include "vinta/datasets.hpp"
#include "vinta/kernel.hpp"
#include "vinta/measures.hpp"
#include "vinta/normal.hpp"
#include "vinta/report.hpp"

namespace vinta {

namespace {

const tal::ProgramIdentity kIdentity{"VINTA.ERR", 3, 11, title_layout(), kVersion};

}  // namespace

// The message takes the reader's present line as the header's, so this must be called before
// anything more is read from b1.
void check_counts(tal::OutputUnit& report, const Header& h, const tal::LineReader& b1) {
  tal::check_regression_counts(report, h.NPAR, h.NOBS, h.NQT, h.NPRI, h.NPRF,
                               " IN THE HEADER (LINE " + std::to_string(b1.line_number()) + ") OF FILE " + b1.name());
}

namespace {

// The factoring of the normal matrix stopped at a small pivot: the measures
// go on with the partial factors (the report stays as it is), and the user
// is told why they may be meaningless.
void warn_incomplete_factoring(const Normal& n) {
  std::string value = tal::edit_G(n.failed.value, 12, 5, 1);
  value.erase(0, value.find_first_not_of(' '));
  value.erase(value.find_last_not_of(' ') + 1);
  // Flushed first so that the console text written so far comes out ahead of the warning.
  std::cout.flush();
  std::cerr << "vinta2-2k: warning: the scaled normal matrix is not positive definite: pivot " << n.failed.k
            << " is " << value << ", below 1.0E-13; the nonlinearity measures rest on an incomplete factorization"
            << std::endl;
}

}  // namespace

void read_regression(tal::LineReader& b1, OrderedJobs& jobs, Regression& r) {
  // The tables of the observations are formatted by jobs while the next
  // records are read; each job reads only arrays that are complete and stay
  // as they are. The matrices are written here: held as text they would
  // take several times their memory.
  read_parameter_names(b1, r);
  read_optimum_parameters(b1, r);
  // Written at once and not by a job: log_transform below changes BOPT, and a job still waiting
  // could print logarithms.
  write_optimum_parameters(jobs.text(), r);
  read_observation_names(b1, r);
  read_optimum_values(b1, r);
  jobs.run([&r](tal::OutputUnit& out) { write_optimum_values(out, r); });
  read_observed_values(b1, r);
  jobs.run([&r](tal::OutputUnit& out) { write_observed_values(out, r); });
  write_head_weights_heading(jobs.text());
  // With no head weights the record is not read, though its heading is already in the report.
  if (r.NH > 0) {
    read_head_weights(b1, r);
    jobs.run([&r](tal::OutputUnit& out) { write_head_weights(out, r); });
  }
  if (r.NQT > 0) {
    read_full_weights(b1, r, jobs.threads());
    write_full_weights(jobs.text(), r);
  }
  read_sensitivities(b1, r, jobs.threads());
  write_sensitivities(jobs.text(), r);
  for (int k = 0; k < r.NPRI; ++k) {
    read_prior_equation(b1, r, k);
    write_prior_equation(jobs.text(), r, k);
  }
  if (r.NPRF > 0) {
    write_full_weight_prior_heading(jobs.text());
    // Taken before the read, since the record may span lines: ten numbers at eight to a line take
    // two, and the message is to name the first.
    const long line = b1.line_number() + 1;
    read_prior_parameter_numbers(b1, r);
    tal::check_prior_parameter_numbers(jobs.text(), r.NIPR, r.NPAR,
                                       " IN LINE " + std::to_string(line) + " OF FILE " + b1.name());
    read_prior_values(b1, r);
    write_prior_parameters(jobs.text(), r);
    read_prior_weights(b1, r);
    write_prior_weights(jobs.text(), r);
  }
  read_log_flags(b1, r);
  write_log_flags(jobs.text(), r);
  // Has to come last, as it needs the flags of LN; the optimum values echoed above are still
  // untransformed.
  log_transform(jobs.text(), r, r.BOPT, "OPTIMUM VALUE", "IN FILE " + b1.name());
}

void read_regression(tal::LineReader& b1, tal::OutputUnit& report, Regression& r) {
  OrderedJobs jobs(report, 1);
  read_regression(b1, jobs, r);
}

void read_intervals(tal::LineReader& b3, tal::OutputUnit& report, Intervals& v, const Regression& r) {
  read_interval_names(b3, v);
  read_interval_optimum_values(b3, v);
  write_interval_values(report, v);
  read_interval_weights(b3, v);
  // The record of weights is read whatever ITYP is, to keep the reader in step with the file;
  // unless ITYP is 2 its values are dropped and the report shows zeros.
  if (v.ITYP != 2) std::fill(v.WG.begin(), v.WG.end(), 0.0f);
  write_interval_weights(report, v);
  read_interval_sensitivities(b3, v, r.NPAR);
  write_interval_sensitivities(report, v, r);
  read_correction_factors(b3, v);
  // Done before the echo, so the report shows 0 for a factor below kNoFactor. A NaN fails the
  // comparison and stays.
  for (float& cc : v.CC)
    if (cc < kNoFactor) cc = 0;
  write_correction_factors(report, v);
}

void read_optimum(tal::LineReader& b1, OrderedJobs& jobs, Regression& r) {
  Header h = read_header(b1);
  // Reset before the counts are written, so that the echo and the regression both carry the 0.
  if (h.CFR < kNoFactor) h.CFR = 0;
  // Doubled in 64 bits because the counts are not checked yet: NPAR = 5 gives 10, while 1500000000
  // would give 3000000000 and is held at 2147483647.
  const int nsamp = static_cast<int>(std::min<long long>(2LL * h.NPAR, std::numeric_limits<std::int32_t>::max()));
  write_counts(jobs.text(), h, nsamp);
  // Checked after the echo, so the report already shows the counts that a message speaks of.
  check_counts(jobs.text(), h, b1);
  r = create_regression(h, b1.name());
  read_regression(b1, jobs, r);
  check_regression_memory(r);
  b1.finish_reading();
}

Regression read_optimum(tal::LineReader& b1, tal::OutputUnit& report) {
  OrderedJobs jobs(report, 1);
  Regression r;
  read_optimum(b1, jobs, r);
  return r;
}

void run(const char* arg) {
  tal::ConsoleUnit console_out(std::cout);
  tal::Console console{console_out, std::cin};

  const std::string outnam = tal::start_program(kIdentity, arg, console);
  tal::FileUnit report(tal::file_name(outnam, ".#be"));
  tal::write_title(report, kIdentity);

  tal::LineReader b1, b2;
  tal::open_data_set(b1, tal::file_name(outnam, "._b1"), console);
  tal::open_data_set(b2, tal::file_name(outnam, "._b2"), console);

  // The whole report goes through the jobs; whatever ends the run, the
  // parts begun before are written first.
  OrderedJobs jobs(report, std::min(tal::run_threads(kKernel), kMostSampleThreads));
  // What the jobs refer to outlives them.
  Regression regression;
  const Regression& r = regression;
  Normal n;
  Intervals v;
  try {
    read_optimum(b1, jobs, regression);
    SETC(r, n);
    // A failed factoring does not end the run; the phases below go on with the n that SETC left.
    if (n.IND != 0) warn_incomplete_factoring(n);
    const RegionTotals region = region_phase(b2, jobs, r, n);
    b2.finish_reading();
    b1.close();
    b2.close();

    tal::LineReader b3, b4;
    tal::open_data_set(b3, tal::file_name(outnam, "._b3"), console);
    tal::open_data_set(b4, tal::file_name(outnam, "._b4"), console);
    const IntervalHeader ih = read_interval_header(b3);
    write_interval_heading(jobs.text(), ih.ITYP);
    write_interval_counts(jobs.text(), ih);
    if (ih.NOINT < 1) {
      // No interval: nothing of the interval samples is needed.
      b3.finish_reading();
      // The jobs are finished before the stop, so that the region's part of the report is written
      // out.
      jobs.finish();
      tal::stop_plain(tal::kStatusDone);
    }

    v = create_intervals(ih, r.NPAR, b3.name());
    read_intervals(b3, jobs.text(), v, r);
    b3.finish_reading();
    const bool complete = interval_phase(b4, jobs, r, n, v, region.SLIN);
    jobs.finish();
    // The report is finished first here too, so an interval phase that ends incomplete still
    // leaves what it wrote, with the status telling of the failure.
    if (!complete) tal::stop_plain(tal::kStatusWrong);
    b4.finish_reading();
  } catch (...) {
    // The regression, n and v are declared after jobs and so are destroyed before it. Finishing
    // here ends the jobs that refer to them while they still exist.
    jobs.finish();
    throw;
  }
  tal::stop_plain(tal::kStatusDone);
}

}  // namespace vinta
