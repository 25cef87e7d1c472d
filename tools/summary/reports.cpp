/*
 * Reads the printed text reports of the three analyses back into numbers and decides whether a
 * report belongs to the present data sets. The echo functions turn a data set header into the
 * labelled texts the report should show, and stale_reason compares them with the report, giving an
 * empty string when all agree. The read functions then pick results out by line label and fixed
 * column. All of them go through ReportLines, which streams the file from disk instead of holding
 * it in memory. A result whose label is not found stays empty, while a field that is there but
 * cannot be read throws tal::FileError.
 */
#include "tools/summary/reports.hpp"

#include <algorithm>

#include "common/input/fields.hpp"
#include "common/input/line_reader.hpp"
#include "common/report/edit.hpp"
#include "common/runtime/errors.hpp"
#include "common/runtime/messages.hpp"
#include "tools/plot/inputs.hpp"

namespace summary {

namespace {

using plot::trim;

// The report fields are G11.5 (results) and G12.5 (echoed reals).
constexpr int kResult = 11;
// Used both to format expected reals and to convert printed ones, so the two must stay in step
// with the G formats above.
constexpr int kDigits = 5;

std::string int_text(long long v, int w) { return trim(tal::edit_I(v, w)); }
// An echoed count: as the program writes it, and in full for the message.
Echo count(const char* label, const char* name, long long v, int w) {
  // The edited text is what gets compared; the unedited number is kept because a field of w
  // columns may be too narrow to show it.
  return {label, name, int_text(v, w), w, std::to_string(v)};
}
std::string real_text(double v, int w) { return trim(tal::edit_G(v, w, kDigits, 0)); }

// Echoed header lines of the nonlinearity and correction-factor reports.
const char kNpar[] = " NUMBER OF ESTIMATED PARAMETERS...................:";
const char kNh[] = " NUMBER OF HEAD OBSERVATIONS......................:";
const char kNqt[] = " NUMBER OF ALL OTHER OBSERVATIONS.................:";
const char kNobs[] = " TOTAL NUMBER OF OBSERVATIONS.....................:";
const char kNpri[] = " NUMBER OF PRIOR-INFORMATION EQUATIONS............:";
const char kNprf[] = " NUMBER OF PRIOR INFORMATION W/ FULL WEIGHT MATRIX:";
const char kVarc[] = " CALCULATED ERROR VARIANCE........................:";

// The regression counts, the same in both.
std::vector<Echo> regression_counts(std::int32_t npar, std::int32_t nobs, std::int32_t nqt, std::int32_t npri,
                                    std::int32_t nprf) {
  // NH has no header field of its own here: it is NOBS less NQT, so 50 observations with 8 others
  // give 32 + 10 = 42 heads. The subtraction is done in long long so that it cannot overflow 32
  // bits.
  return {count(kNpar, "NPAR", npar, 5), count(kNh, "NH", static_cast<long long>(nobs) - nqt, 5),
          count(kNqt, "NQT", nqt, 5),    count(kNobs, "NOBS", nobs, 5),
          count(kNpri, "NPRI", npri, 5), count(kNprf, "NPRF", nprf, 5)};
}

// The interval counts, the same in both.
std::vector<Echo> interval_counts(std::int32_t noint, std::int32_t nhi, std::int32_t nqi, std::int32_t npi,
                                  std::int32_t ityp, std::int32_t idif) {
  return {count(" TOTAL NUMBER OF INTERVALS (NOINT)......................:", "NOINT", noint, 5),
          count(" NUMBER OF INTERVALS FOR HEAD (NHI).....................:", "NHI", nhi, 5),
          count(" NUMBER OF INTERVALS FOR HEAD DEPENDENT FLOWS (NQI).....:", "NQI", nqi, 5),
          count(" NUMBER OF INTERVALS FOR PARAMETERS (NPI)...............:", "NPI", npi, 5),
          count(" INTERVAL TYPE (1=CONFIDENCE,2=PREDICTION)..............:", "ITYP", ityp, 5),
          count(" HEAD AND FLOW INTERVALS ON DIFFERENCES (0,1)=(NO,YES)..:", "IDIF", idif, 5)};
}

// The first line that starts with each label, in one pass (stopping when
// every label is found): its number (0 when none) and its text.
struct Labelled {
  long number = 0;
  std::string line;
};
// The result runs parallel to `labels`, so callers look entries up by index. Each label is matched
// at the start of the line and keeps its first match only; one line may serve several labels if
// one is a prefix of another.
std::vector<Labelled> first_lines(const ReportLines& rep, const std::vector<std::string>& labels) {
  std::vector<Labelled> found(labels.size());
  size_t left = labels.size();
  rep.scan([&](long n, const std::string& line) {
    for (size_t k = 0; k < labels.size(); ++k)
      if (found[k].number == 0 && line.compare(0, labels[k].size(), labels[k]) == 0) {
        found[k] = {n, line};
        --left;
      }
    return left > 0;
  });
  return found;
}

bool starts_with(const std::string& line, const std::string& label) {
  return line.compare(0, label.size(), label) == 0;
}

// `first` counts from 1, as Fortran columns do. A line that ends before the field gives an empty
// string, and one that ends inside it gives the part that is there.
std::string columns(const std::string& l, int first, int width) {
  const size_t b = static_cast<size_t>(first - 1);
  return b >= l.size() ? std::string() : trim(l.substr(b, static_cast<size_t>(width)));
}

bool all_asterisks(const std::string& s) { return !s.empty() && s.find_first_not_of('*') == std::string::npos; }

// A table of values with names, two to a line, written down the first
// column and then the second (`3X,2(I3,2X,A12,1X,G11.5,3X)`): the place of
// an entry tells which interval it is. An entry number the report prints is
// checked against it; one too wide for its three columns is asterisks.
class NameTable {
 public:
  // The left column takes the odd entry: 5 intervals make 3 rows, with entries 1 to 3 on the left
  // and 4 and 5 on the right. Names and values start out empty and are filled by place.
  explicit NameTable(int count) : count_(count), rows_((count + 1) / 2) {
    values_.resize(static_cast<size_t>(count));
    names_.assign(values_.size(), std::string());
  }
  // One line of the table (`row` from 0).
  void line(const ReportLines& rep, long n, const std::string& l, long row) {
    constexpr int kPitch = 32;
    for (int e = 0; e < 2; ++e) {
      // One entry spans 3+2+12+1+11+3 = 32 columns, so the entry numbers start at columns 4 and
      // 36. From there the name is 5 columns on and the value 18.
      const int at = 4 + e * kPitch;
      const std::string number = columns(l, at, 3);
      // With an odd count the last row has no right-hand entry, so a blank number there is no
      // error; on the left it is.
      if (number.empty() && e == 1) continue;
      // With 5 intervals, row 1 holds entries 2 and 5: k is 1 on the left and 3 + 1 = 4 on the
      // right.
      const long k = e == 0 ? row : rows_ + row;  // from 0
      const auto wrong = [&](const std::string& why) {
        throw tal::FileError(tal::FileFailure::BadField, rep.name(), n, at, at + 2,
                             l.substr(std::min(l.size(), static_cast<size_t>(at - 1)), 3), why);
      };
      // Both tests are needed before k is used as an index. With 5 intervals, row 3 gives k = 3 on
      // the left, which is below the count but past the last row; row 2 gives k = 5 on the right,
      // which is past the count.
      if (row >= rows_ || k >= count_)
        wrong("an entry beyond the " + std::to_string(count_) + " intervals of the data sets");
      std::int32_t printed = 0;
      std::string why;
      if (all_asterisks(number)) {
        // Three columns hold numbers up to 999, so asterisks are accepted only from entry 1000 on.
        if (k + 1 <= 999) wrong("asterisks in place of entry number " + std::to_string(k + 1));
      } else if (!tal::convert_int(number, printed, why) || printed != k + 1) {
        // `why` is filled when the text is no integer; when it is empty the number was read but
        // belongs to another place.
        wrong(why.empty() ? "not entry number " + std::to_string(k + 1) + ", the place of this entry" : why);
      }
      names_[static_cast<size_t>(k)] = columns(l, at + 5, 12);
      values_[static_cast<size_t>(k)] = rep.real(n, l, at + 18, kResult);
    }
  }
  const std::vector<Field>& values() const { return values_; }
  const std::vector<std::string>& names() const { return names_; }

 private:
  long count_, rows_;
  std::vector<Field> values_;
  std::vector<std::string> names_;
};

}  // namespace

// A failed open ends the program with a message, so callers go on to read from `in` without a test
// of their own.
void open_input(tal::LineReader& in, const std::string& name) {
  if (in.open(name)) return;
  tal::note(tal::cannot_open("the file", name, in.open_error()));
  tal::stop_plain(tal::kStatusWrong);
}

// Takes one full pass over the file to learn the number of its last line, which line() uses as its
// upper bound.
ReportLines::ReportLines(const std::string& name) : name_(name) {
  scan([this](long n, const std::string&) {
    size_ = n;
    return true;
  });
}

// Each call opens its own reader and starts from the first line, so a scan neither uses nor moves
// the cursor of line(). `visit` gets line numbers from 1 and ends the scan by returning false.
void ReportLines::scan(const std::function<bool(long, const std::string&)>& visit) const {
  tal::LineReader in;
  open_input(in, name_);
  std::string line;
  for (;;) {
    const tal::LineStatus s = in.read(line);
    if (s == tal::LineStatus::End) return;
    if (s == tal::LineStatus::Error)
      throw tal::FileError(tal::FileFailure::Read, name_, in.line_number() + 1, "the line cannot be read");
    if (!visit(in.line_number(), line)) return;
  }
}

// `i` counts from 0, unlike the line numbers of scan(). The reader only goes forward: after
// line(10), line(11) reads one line, but line(3) reopens the file and reads four. The reference
// returned is to a buffer that a later call may overwrite, so copy the text if it must last.
const std::string& ReportLines::line(long i) const {
  static const std::string none;
  if (i < 0 || i >= size_) return none;
  if (cursor_ == nullptr || i < cursor_at_) {
    cursor_ = std::make_unique<tal::LineReader>();
    open_input(*cursor_, name_);
    cursor_at_ = -1;
  }
  while (cursor_at_ < i) {
    const tal::LineStatus s = cursor_->read(cursor_line_);
    if (s == tal::LineStatus::Error)
      throw tal::FileError(tal::FileFailure::Read, name_, cursor_->line_number() + 1, "the line cannot be read");
    if (s == tal::LineStatus::End) {
      // The file is shorter than when its lines were counted.
      cursor_line_.clear();
      return none;
    }
    ++cursor_at_;
  }
  return cursor_line_;
}

// Reads the field at columns `first` to `first + width - 1`, with `first` from 1. It gives back
// both the value and the trimmed text as printed; a blank field is an error here, not an empty
// result.
Printed ReportLines::real(long number, const std::string& l, int first, int width) const {
  const size_t b = static_cast<size_t>(first - 1);
  std::string field = b >= l.size() ? std::string() : l.substr(b, static_cast<size_t>(width));
  // A line may end inside the field; blanks bring it back to its full width for the conversion and
  // for the error message.
  field.resize(static_cast<size_t>(width), ' ');
  Printed p;
  std::string why;
  if (trim(field).empty() || !plot::convert_written_real(field, kDigits, p.value, why))
    throw tal::FileError(tal::FileFailure::BadField, name_, number, first, first + width - 1, field,
                         why.empty() ? "no value where the program writes one" : why);
  p.text = trim(field);
  return p;
}

// Takes the value directly behind the first matching label at or after line `from`, both counted
// from 1. No such line gives an empty Field, but a label followed by an unreadable value throws.
Field ReportLines::labelled(const std::string& label, int width, long from) const {
  Field f;
  scan([&](long n, const std::string& line) {
    if (n < from || !starts_with(line, label)) return true;
    f = real(n, line, static_cast<int>(label.size()) + 1, width);
    return false;
  });
  return f;
}

// Returns the first difference in the order of `echo`, or an empty string when the report agrees.
// Texts are compared, not numbers, so two reals that differ only beyond the printed digits count
// as equal.
std::string stale_reason(const ReportLines& rep, const std::vector<Echo>& echo) {
  std::vector<std::string> labels;
  for (const Echo& e : echo) labels.push_back(e.label);
  const std::vector<Labelled> lines = first_lines(rep, labels);
  for (size_t k = 0; k < echo.size(); ++k) {
    const Echo& e = echo[k];
    const std::string got = columns(lines[k].line, static_cast<int>(e.label.size()) + 1, e.width);
    // An absent entry turns the test round: finding the line at all is the difference, and the
    // message quotes what it holds.
    if (e.absent) {
      if (lines[k].number == 0) continue;
      return "its " + e.name + " is " + (got.empty() ? std::string("blank") : got) + " (line " +
             std::to_string(lines[k].number) + "), the data sets give " + e.value;
    }
    if (lines[k].number == 0)
      return "it has no line of " + e.name + " (it is not a complete report of these data sets)";
    if (got != e.expected)
      return "its " + e.name + " is " + (got.empty() ? std::string("blank") : got) + " (line " +
             std::to_string(lines[k].number) + "), the data sets give " + (e.value.empty() ? e.expected : e.value);
  }
  return {};
}

std::vector<Echo> residual_echo(const quelt::Header& h) {
  // The seed is compared in its negative form: 12345 in the header is expected as -12345, while
  // zero and negative seeds stay as they are. Eleven columns hold any 32-bit integer with its
  // sign.
  const std::int32_t iseed = h.ISEED > 0 ? -h.ISEED : h.ISEED;
  return {count(" NUMBER OF ESTIMATED PARAMETERS.............. ", "NPAR", h.NPAR, 6),
          count(" NUMBER OF OBSERVATIONS ..................... ", "NOBS", h.NOBS, 6),
          count(" NUMBER OF HEADS ............................ ", "NH", h.NH, 6),
          count(" NUMBER OF OBSERVATIONS OTHER THAN HEADS .... ", "NQT", h.NQT, 6),
          count(" NUMBER OF PRIOR EQUATIONS................... ", "NPRI", h.NPRI, 6),
          count(" NUMBER OF PRIOR WITH FULL WEIGHT MATRIX..... ", "NPRF", h.NPRF, 6),
          count(" NUMBER OF SETS OF RANDOM DEVIATES .......... ", "NSETS", h.NSETS, 6),
          count(" NUMBER FOR RANDOM NUMBER GENERATOR ......... ", "ISEED", iseed, 11),
          {" CALCULATED ERROR VARIANCE .................. ", "VARC", trim(tal::edit_G(h.VARC, 13, 6, 0)), 13, {}}};
}

// The order of `labels` fixes the indexes passed to after() and value() below, so a label added or
// moved must be matched there.
ResidualReport read_residual_report(const ReportLines& rep) {
  const std::string qint = "INTRINSIC NONLINEARITY MEASURE (QINT) = ";
  const std::vector<std::string> labels = {"MEAN WEIGHTED RESIDUAL (EM) --------- = ",
                                           "SLOPE OF WEIGHTED RESIDUAL PLOT (SLP) = ",
                                           qint,
                                           "CORRELATION (CED) --------------- = ",
                                           "PROBABILITY OF CORRELATION (PROB) = ",
                                           "99% CONFIDENCE LIMIT (CL99) ----- = ",
                                           "95% CONFIDENCE LIMIT (CL95) ----- = ",
                                           "90% CONFIDENCE LIMIT (CL90) ----- = "};
  const std::vector<Labelled> lines = first_lines(rep, labels);
  const auto value = [&](size_t k, int first) -> Field {
    if (lines[k].number == 0) return std::nullopt;
    return rep.real(lines[k].number, lines[k].line, first, kResult);
  };
  const auto after = [&](size_t k) { return value(k, static_cast<int>(labels[k].size()) + 1); };
  ResidualReport r;
  r.EM = after(0);
  r.SLP = after(1);
  r.QINT = after(2);
  // SSQ has no label of its own and stands later on the QINT line. The label takes 40 columns,
  // QINT columns 41 to 51 and " (SHOULD BE <<" the next 14, so SSQ starts at column 66.
  if (r.QINT) r.SSQ = value(2, static_cast<int>(qint.size() + kResult + std::string(" (SHOULD BE <<").size()) + 1);
  r.CED = after(3);
  r.PROB = after(4);
  r.CL99 = after(5);
  r.CL95 = after(6);
  r.CL90 = after(7);
  return r;
}

// A null `ih` leaves the interval counts out, so they are then not compared at all.
std::vector<Echo> nonlinearity_echo(const vinta::Header& h, int nsamp, const vinta::IntervalHeader* ih) {
  std::vector<Echo> e = regression_counts(h.NPAR, h.NOBS, h.NQT, h.NPRI, h.NPRF);
  e.insert(e.end(), {count(" NUMBER OF DATA SETS USED FOR BEALES MEASURE......:", "NSAMP", nsamp, 5),
                     {kVarc, "VARC", real_text(h.VARC, 12), 12, {}},
                     {" CORRECTION FACTOR FOR CONFIDENCE REGION..........:", "CFR", real_text(h.CFR, 12), 12, {}}});
  if (ih != nullptr) {
    const std::vector<Echo> i = interval_counts(ih->NOINT, ih->NHI, ih->NQI, ih->NPI, ih->ITYP, ih->IDIF);
    e.insert(e.end(), i.begin(), i.end());
  }
  return e;
}

// One pass handles both the labelled values and the four tables. While `row` is -1 or more, lines
// belong to a table and are not tested for labels; `noint` must be the count of the data sets,
// since it fixes the shape of each table.
NonlinearityReport read_nonlinearity_report(const ReportLines& rep, int noint) {
  const std::string bnt = " TOTAL NONLINEARITY (BNT).......... = ", bni = " INTRINSIC NONLINEARITY (BNI)...... = ";
  const std::string headings[] = {"                COMBINED INTRINSIC NONLINEARITY",
                                  "      COMBINED INTRINSIC NONLINEARITY AS IF F WERE LINEAR",
                                  "      COMBINED INTRINSIC NONLINEARITY AS IF G WERE LINEAR",
                                  "           COMBINED INTRINSIC NONLINEARITY - MAX. SUM"};
  NonlinearityReport r;
  std::vector<NameTable> tables;
  long row = -2;  // line of the table being read, from 0 (-1: its column headings); -2 outside a table
  rep.scan([&](long n, const std::string& line) {
    if (row >= -1) {
      // A blank line ends a table only once its column headings are past. It then falls through to
      // the label tests, which it cannot match.
      if (row >= 0 && trim(line).empty()) {
        row = -2;
      } else {
        if (row >= 0) tables.back().line(rep, n, line, row);
        ++row;
        return true;
      }
    }
    if (!r.BNT && starts_with(line, bnt)) r.BNT = rep.real(n, line, static_cast<int>(bnt.size()) + 1, kResult);
    if (!r.BNI && starts_with(line, bni)) r.BNI = rep.real(n, line, static_cast<int>(bni.size()) + 1, kResult);
    if (starts_with(line, " END OF VINTA2.DAT")) r.region_ended = true;
    if (starts_with(line, " END OF VINTA4.DAT")) r.intervals_ended = true;
    // The number of tables read so far picks the next heading, so the headings are recognised only
    // in this order. With `noint` below 1 no table is started.
    if (noint >= 1 && tables.size() < 4 && starts_with(line, headings[tables.size()])) {
      tables.emplace_back(noint);
      row = -1;
    }
    return true;
  });
  // An interval needs a value from each of the four tables, so with fewer the list stays empty.
  // The same index is the same interval in all four, and the name is taken from the first.
  if (tables.size() < 4) return r;
  for (size_t j = 0; j < static_cast<size_t>(noint); ++j)
    r.intervals.push_back({tables[0].names()[j], tables[0].values()[j], tables[1].values()[j], tables[2].values()[j],
                           tables[3].values()[j]});
  return r;
}

std::vector<Echo> correction_echo(const drumel::Header& h, const drumel::IntervalHeader& ih) {
  std::vector<Echo> e = regression_counts(h.NPAR, h.NOBS, h.NQT, h.NPRI, h.NPRF);
  e.insert(e.end(), {{kVarc, "VARC", real_text(h.VARC, 12), 12, {}},
                     {" EFFECTIVE CORRELATION (EC).......................:", "EC", real_text(h.EC, 12), 12, {}},
                     count(" TRANSFORM WITH OBS. COV. MATRIX? (YES,NO)=(1,0)..:", "ITRANS", h.ITRANS, 5)});
  std::vector<Echo> i = interval_counts(ih.NOINT, ih.NHI, ih.NQI, ih.NPI, ih.ITYP, ih.IDIF);
  if (ih.NOINT >= 1) {
    e.insert(e.end(), i.begin(), i.end());
  } else {
    // drumel-2k writes no interval counts then: a report with them is of
    // other data sets.
    i.front().absent = true;
    i.front().value = "no intervals";
    e.push_back(i.front());
  }
  return e;
}

// The region values point at members of `r` itself and are sought on every line outside the "** "
// headings; the block values belong to the interval last started.
CorrectionReport read_correction_report(const ReportLines& rep) {
  CorrectionReport r;
  struct Value {
    std::string label;
    // Points into the result, so the target must not move while the entry is in use. Block entries
    // point into the last element of r.intervals, which a push_back can move; `block` is therefore
    // rebuilt right after each one.
    Field* field;
  };
  const std::vector<Value> region = {
      {" CORRECTION FACTOR FOR N-P (A) ---- = ", &r.A},    {" SCALING FACTOR (B) --------------- = ", &r.B},
      {" EFFECTIVE CORRELATION (C) -------- = ", &r.C},    {" (N-P)/(N-A*P) VALUE (FAC) -------- = ", &r.FAC},
      {" CORRECTION FACTOR (CR) ----------- = ", &r.CR},   {" APPROXIMATE N-A*P VALUE (DFB) ---- = ", &r.DFB},
      {" APPROX. (N-P)/(N-A*P) VALUE (FACB) = ", &r.FACB}, {" APPROXIMATE BOUND FOR CR (CRB) --- = ", &r.CRB}};
  // Block I4 of every interval: "** CONFIDENCE INTERVAL NO. ", I3, ", FOR ", A12,
  // then its values. A value is taken only from its own block, which ends
  // at the next line that starts with "** ".
  std::vector<Value> block;
  bool in_block = false;
  // Only an empty field is filled, so the first line with a label wins and later repeats are
  // ignored.
  const auto take = [&](const std::vector<Value>& values, long n, const std::string& line) {
    for (const Value& v : values)
      if (!*v.field && starts_with(line, v.label))
        *v.field = rep.real(n, line, static_cast<int>(v.label.size()) + 1, kResult);
  };
  rep.scan([&](long n, const std::string& line) {
    // Every "** " line closes the current block, but only one containing ", FOR " opens a new one.
    if (starts_with(line, "** ")) {
      in_block = false;
      const size_t at = line.find(", FOR ");
      if (at == std::string::npos) return true;
      IntervalFactor f;
      f.prediction = line.compare(0, 13, "** PREDICTION") == 0;
      f.name = trim(line.substr(at + 6));
      r.intervals.push_back(std::move(f));
      IntervalFactor& g = r.intervals.back();
      // The letter completes the labels: a confidence interval is sought under "(CC)" and "(CCB)",
      // a prediction interval under "(CP)" and "(CPB)".
      const std::string kind = g.prediction ? "P" : "C";
      block = {{" CORRECTION FACTOR XI FOR " + kind + ". I. ------ = ", &g.XI},
               {" CORRECTION FACTOR (C" + kind + ") -------------- = ", &g.factor},
               {" ESTIMATED VARIANCE OF PREDICTION (VE) = ", &g.VE},
               {" BOUND FOR XI USING POS. VALUES (XIPB) = ", &g.XIPB},
               {" BOUND FOR XI USING NEG. VALUES (XINB) = ", &g.XINB},
               {" APPROXIMATE BOUND FOR C" + kind + " (C" + kind + "B) ------ = ", &g.bound}};
      in_block = true;
      return true;
    }
    take(region, n, line);
    if (in_block) take(block, n, line);
    return true;
  });
  return r;
}

}  // namespace summary
