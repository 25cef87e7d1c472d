/*
 * Reads the data sets of model runs into Run records, with the runs spread over threads, and turns
 * a reader's FileError or StopRequest into a reason kept in the record. The residual data sets
 * come first; the intervals are tried only when those were read, because they need NPAR from the
 * residual header, while the glance is taken either way. Workers fill only the slots of their own
 * run index, and one shared warning sink sorts the readers' warnings through a thread-local
 * pointer, so both come out in the order of the names.
 */
#include "tools/compare/runs.hpp"

#include <sstream>

#include "common/input/findinp.hpp"
#include "common/runtime/errors.hpp"
#include "common/runtime/messages.hpp"
#include "common/runtime/startup.hpp"
#include "common/runtime/threads.hpp"
#include "tools/compare/glance.hpp"

namespace compare {

namespace {

void open_or_throw(tal::LineReader& in, const std::string& name) {
  if (!in.open(name)) throw tal::FileError(tal::FileFailure::Open, name, 0, in.open_error());
}

// The residual data sets, read in the order of quelt2-2k, up to the prior
// equations (the records after them are of no use here).
Residuals read_residuals(const std::string& outnam) {
  Residuals r;
  r.rs_name = tal::file_name(outnam, "._rs");
  r.ws_name = tal::file_name(outnam, "._ws");
  tal::LineReader rs, ws;
  open_or_throw(rs, r.rs_name);
  open_or_throw(ws, r.ws_name);
  // The header must come first: its counts shape the arrays and decide which optional groups are
  // read. A group whose count is 0 is skipped and its line stays 0.
  r.h = quelt::read_header(rs);
  r.a = quelt::begin_arrays(r.h, r.ws_name, r.rs_name);
  r.ws_first = ws.line_number() + 1;
  quelt::read_residuals(ws, r.a);
  quelt::read_parameter_names(rs, r.a);
  quelt::read_covariance(rs, r.a);
  if (r.h.NH > 0) {
    r.r4_line = rs.line_number() + 1;
    quelt::read_head_weights(rs, r.a);
  }
  if (r.h.NQT > 0) {
    r.r5_line = rs.line_number() + 1;
    quelt::read_full_weights(rs, r.a);
  }
  quelt::read_sensitivities(rs, r.a);
  if (r.h.NPRI > 0) {
    r.r7_line = rs.line_number() + 1;
    quelt::read_prior(rs, r.a);
  }
  if (r.h.NPRF > 0) {
    const long r8a = rs.line_number() + 1;
    quelt::read_full_weight_prior(rs, r.a);
    // R8a takes one line for every 16 parameter numbers.
    r.r8b_line = r8a + (r.h.NPRF + 15) / 16;
  }
  return r;
}

Intervals read_intervals(const std::string& outnam, int npar) {
  Intervals iv;
  iv.b3_name = tal::file_name(outnam, "._b3");
  // A missing data set is no error here: the note says so and `present` stays false. With NOINT
  // below 1 the result is present but holds no interval records.
  if (!tal::file_exists(iv.b3_name)) {
    iv.note = iv.b3_name + " is not there";
    return iv;
  }
  tal::LineReader b3;
  open_or_throw(b3, iv.b3_name);
  const vinta::IntervalHeader ih = vinta::read_interval_header(b3);
  iv.v = vinta::create_intervals(ih, npar, iv.b3_name);
  if (iv.v.NOINT >= 1) {
    vinta::read_interval_names(b3, iv.v);
    vinta::read_interval_optimum_values(b3, iv.v);
    vinta::read_interval_weights(b3, iv.v);
    vinta::read_interval_sensitivities(b3, iv.v, npar);
    vinta::read_correction_factors(b3, iv.v);
    for (float& c : iv.v.CC)
      if (c < 1.0e-10f) c = 0;
  }
  iv.present = true;
  return iv;
}

std::string stop_text(const tal::StopRequest& s) {
  return s.has_message ? s.message : "a data set was rejected (stop with status " + std::to_string(s.status) + ")";
}

}  // namespace

Run read_run(const RunName& name, std::string& messages) {
  Run run;
  run.name = name;
  try {
    // The optional is filled only when the whole read returns, so a failure halfway leaves it
    // empty.
    run.residuals = read_residuals(name.outnam);
  } catch (const tal::FileError& e) {
    run.unread = e.what();
  } catch (const tal::StopRequest& s) {
    run.unread = stop_text(s);
  }
  // A failure in this step costs only the intervals; the residuals already read stay usable.
  if (run.residuals) {
    try {
      run.intervals = read_intervals(name.outnam, run.residuals->h.NPAR);
    } catch (const tal::FileError& e) {
      run.intervals = {};
      run.intervals.note = e.what();
    } catch (const tal::StopRequest& s) {
      run.intervals = {};
      run.intervals.note = stop_text(s);
    }
  }
  run.glance = glance_of(name.outnam, messages);
  return run;
}

namespace {

// The readers' warnings of the run being read on this thread.
thread_local std::vector<std::string>* run_warnings = nullptr;

// Gathers the readers' warnings by run while it lives, to be written in the
// order of the runs, whatever thread read which.
class WarningsByRun {
 public:
  WarningsByRun() {
    // The sink runs on whichever thread is reading, so the thread-local pointer picks the run;
    // with none set, the text is noted at once.
    tal::LineReader::set_warning_sink([](const std::string& text) {
      if (run_warnings) run_warnings->push_back(text);
      else tal::note(text);
    });
  }
  ~WarningsByRun() { tal::LineReader::set_warning_sink({}); }
  WarningsByRun(const WarningsByRun&) = delete;
  WarningsByRun& operator=(const WarningsByRun&) = delete;
};

}  // namespace

std::vector<Run> read_runs(const std::vector<RunName>& names, int threads) {
  std::vector<Run> runs(names.size());
  std::vector<std::string> messages(names.size());
  // Sized before the threads start, so the addresses of the elements stay valid and no two runs
  // share a list.
  std::vector<std::vector<std::string>> warnings(names.size());
  {
    // The scope ends before the gathered warnings are written, which removes the sink once the
    // parallel reading is over.
    const WarningsByRun gather;
    tal::parallel_for(threads, names.size(), 1, [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i) {
        run_warnings = &warnings[i];
        runs[i] = read_run(names[i], messages[i]);
        run_warnings = nullptr;
      }
    });
  }
  for (const std::vector<std::string>& w : warnings)
    for (const std::string& text : w) tal::note(text);
  return runs;
}

}  // namespace compare
