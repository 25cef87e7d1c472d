#pragma once
// The three reports read back: OUTNAM.#nr (quelt2-2k), OUTNAM.#be
// (vinta2-2k) and OUTNAM.#cf (drumel-2k). They are the programs' own
// output, so every value is found by the label that the program writes in
// front of it and read from the columns that the program's layout gives it.
// A value may be NaN, Inf or a field of asterisks (a value that could not be
// computed or is too wide for its field). A field that is none of these is
// bad input: a failed read naming the file, the line, the columns and the
// field (tal::InputError). A line that is not there (a report that ended
// early) leaves its value missing.
//
// Whether a report belongs to the data sets beside it is told by its echo of
// the header counts: every echoed value must read exactly as the program
// writes it for the data sets' header; otherwise the report is stale.

#include <optional>
#include <string>
#include <vector>

#include "drumel/datasets.hpp"
#include "quelt/datasets.hpp"
#include "vinta/datasets.hpp"

namespace summary {

// A value as the report prints it (blanks removed) and as a number.
struct Printed {
  std::string text;
  float value = 0;
};
using Field = std::optional<Printed>;

// A report's lines, for finding labels and reading fields.
class ReportLines {
 public:
  // Reads the whole file; a line that cannot be read is a failed read.
  explicit ReportLines(const std::string& name);
  const std::string& name() const { return name_; }
  // Index of the first line from `from` on that starts with `label`, or -1.
  long find(const std::string& label, long from = 0) const;
  // The real field of `width` columns from column `first` (1-based) of line `i`.
  Printed real(long i, int first, int width) const;
  // The columns as they stand, blanks at both ends removed ("" past the end).
  std::string text(long i, int first, int width) const;
  // The real field right after `label` on the first line that starts with it.
  Field labelled(const std::string& label, int width, long from = 0) const;
  long size() const { return static_cast<long>(lines_.size()); }
  const std::string& line(long i) const { return lines_[static_cast<size_t>(i)]; }

 private:
  std::string name_;
  std::vector<std::string> lines_;
};

// Empty when the report's echo matches every value of the header; otherwise
// what differs, in words.
struct Echo {
  std::string label;     // the echoed line's text before the value
  std::string name;      // the value's name
  std::string expected;  // the value as the program writes it, blanks removed
  int width = 0;
};
std::string stale_reason(const ReportLines& rep, const std::vector<Echo>& echo);

// OUTNAM.#nr.
struct ResidualReport {
  Field EM, SLP, QINT, SSQ;           // block 8
  Field CED, PROB, CL99, CL95, CL90;  // block 14
};
std::vector<Echo> residual_echo(const quelt::Header& h);
ResidualReport read_residual_report(const ReportLines& rep);

// OUTNAM.#be.
struct IntervalMeasure {
  std::string name;  // blanks removed
  Field BMI, BMF0, BMG0, BMIMAX;
};
struct NonlinearityReport {
  Field BNT, BNI;
  bool region_ended = false;    // END OF VINTA2.DAT
  bool intervals_ended = false;  // END OF VINTA4.DAT
  std::vector<IntervalMeasure> intervals;  // empty when the tables are missing
};
// The echo of the counts of ._b1 (CFR after its reset to 0 below 1.0E-10)
// and of ._b3 when given.
std::vector<Echo> nonlinearity_echo(const vinta::Header& h, int nsamp, const vinta::IntervalHeader* ih);
NonlinearityReport read_nonlinearity_report(const ReportLines& rep, int noint);

// OUTNAM.#cf.
struct IntervalFactor {
  std::string name;
  bool prediction = false;
  Field XI, factor, VE, XIPB, XINB, bound;  // factor is CC or CP, bound CCB or CPB
};
struct CorrectionReport {
  Field A, B, C, FAC, CR;  // with the covariance matrix
  Field DFB, FACB, CRB;    // from EC
  std::vector<IntervalFactor> intervals;
};
// The echo of the header and the interval header of ._cf, as drumel-2k
// reads them (EC after its reset).
std::vector<Echo> correction_echo(const drumel::Header& h, const drumel::IntervalHeader& ih);
CorrectionReport read_correction_report(const ReportLines& rep);

}  // namespace summary
