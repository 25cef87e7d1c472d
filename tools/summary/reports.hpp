#pragma once
// The three reports read back: OUTNAM.#nr (quelt2-2k), OUTNAM.#be
// (vinta2-2k) and OUTNAM.#cf (drumel-2k). They are the programs' own
// output, so every value is found by the label that the program writes in
// front of it and read from the columns that the program's layout gives it.
// A value may be NaN, Inf or a field of asterisks (a value that could not be
// computed or is too wide for its field). A field that is none of these is
// bad input: a failed read naming the file, the line, the columns and the
// field (tal::FileError). A line that is not there (a report that ended
// early) leaves its value missing.
//
// Whether a report belongs to the data sets beside it is told by its echo of
// the header counts: every echoed value must read exactly as the program
// writes it for the data sets' header; otherwise the report is stale.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/input/line_reader.hpp"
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

// A report read as a stream: each question about it is one pass over its
// lines, in memory that does not grow with the report's size. The file is
// opened again for every pass; a report that cannot be opened stops the run
// (status 1) with the reason, and a line that cannot be read is a failed read.
class ReportLines {
 public:
  // Opens the report once and counts its lines.
  explicit ReportLines(const std::string& name);
  const std::string& name() const { return name_; }
  long size() const { return size_; }
  // Calls `visit(number, line)` for the lines in turn (numbered from 1) while
  // it returns true.
  void scan(const std::function<bool(long, const std::string&)>& visit) const;
  // The real field of `width` columns from column `first` (1-based) of the
  // line of that number and text.
  Printed real(long number, const std::string& line, int first, int width) const;
  // The real field right after `label` on the first line from line `from`
  // (numbered from 1) on that starts with it.
  Field labelled(const std::string& label, int width, long from = 1) const;
  // Line `i` (from 0; "" past the end). Lines asked for in order are read
  // in one pass; asking for an earlier line reads from the start again.
  const std::string& line(long i) const;

 private:
  std::string name_;
  long size_ = 0;
  mutable std::unique_ptr<tal::LineReader> cursor_;  // at line cursor_at_ (from 0)
  mutable long cursor_at_ = -1;
  mutable std::string cursor_line_;
};

// Opens a data set or report that is there; one that cannot be opened
// (no regular file, no permission) stops the run with status 1, naming the
// file, its folder and the reason.
void open_input(tal::LineReader& in, const std::string& name);

// Empty when the report's echo matches every value of the header; otherwise
// what differs, in words.
struct Echo {
  std::string label;     // the echoed line's text before the value
  std::string name;      // the value's name
  std::string expected;  // the value as the program writes it, blanks removed
  int width = 0;
  std::string value;    // the value in full, for the message (a count too wide for its field)
  bool absent = false;  // the line must not be there (the data sets give `value`)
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
  bool region_ended = false;               // END OF VINTA2.DAT
  bool intervals_ended = false;            // END OF VINTA4.DAT
  std::vector<IntervalMeasure> intervals;  // empty when the tables are missing
};
// The four tables of the intervals are read by the order of their entries
// (down the first column, then the second): an interval number of four
// digits does not fit its field and is printed as asterisks.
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
// reads them (EC after its reset); without intervals, the report must have
// no line of NOINT.
std::vector<Echo> correction_echo(const drumel::Header& h, const drumel::IntervalHeader& ih);
CorrectionReport read_correction_report(const ReportLines& rep);

}  // namespace summary
