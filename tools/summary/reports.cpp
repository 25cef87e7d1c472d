/*
 * Loads a printed report into memory as lines, compares its echoed counts with those of the data
 * sets at hand, and turns its labelled values into structs for the summary page. A ReportLines
 * object comes first; the echo functions render header values as text, stale_reason compares that
 * text with the report, and the reading functions pick out the results. Nothing here enforces that
 * order, so a caller has to test for staleness before relying on the results. An absent labelled
 * line gives an empty Field, whereas a malformed field throws tal::InputError.
 */
#include "tools/summary/reports.hpp"

#include <algorithm>

#include "common/input/fields.hpp"
#include "common/input/line_reader.hpp"
#include "common/report/edit.hpp"
#include "common/runtime/errors.hpp"
#include "tools/plot/inputs.hpp"

namespace summary {

namespace {

using plot::trim;

// The report fields are G11.5 (results) and G12.5 (echoed reals).
constexpr int kResult = 11;
// Used both to edit the expected reals and to convert the printed ones, so the two directions
// agree on the number of digits.
constexpr int kDigits = 5;

// Trimming lets stale_reason ignore the padding: 3 edited in five columns has four blanks before
// it and becomes a bare 3.
std::string int_text(long long v, int w) { return trim(tal::edit_I(v, w)); }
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
  // NH is derived as NOBS - NQT, in long long because the difference of two 32-bit counts can
  // overflow; 20 observations with an NQT of 5 give 15.
  return {{kNpar, "NPAR", int_text(npar, 5), 5},
          {kNh, "NH", int_text(static_cast<long long>(nobs) - nqt, 5), 5},
          {kNqt, "NQT", int_text(nqt, 5), 5},
          {kNobs, "NOBS", int_text(nobs, 5), 5},
          {kNpri, "NPRI", int_text(npri, 5), 5},
          {kNprf, "NPRF", int_text(nprf, 5), 5}};
}

// The interval counts, the same in both.
std::vector<Echo> interval_counts(std::int32_t noint, std::int32_t nhi, std::int32_t nqi, std::int32_t npi,
                                  std::int32_t ityp, std::int32_t idif) {
  return {{" TOTAL NUMBER OF INTERVALS (NOINT)......................:", "NOINT", int_text(noint, 5), 5},
          {" NUMBER OF INTERVALS FOR HEAD (NHI).....................:", "NHI", int_text(nhi, 5), 5},
          {" NUMBER OF INTERVALS FOR HEAD DEPENDENT FLOWS (NQI).....:", "NQI", int_text(nqi, 5), 5},
          {" NUMBER OF INTERVALS FOR PARAMETERS (NPI)...............:", "NPI", int_text(npi, 5), 5},
          {" INTERVAL TYPE (1=CONFIDENCE,2=PREDICTION)..............:", "ITYP", int_text(ityp, 5), 5},
          {" HEAD AND FLOW INTERVALS ON DIFFERENCES (0,1)=(NO,YES)..:", "IDIF", int_text(idif, 5), 5}};
}

// A table of values with names, two to a line, written down the first
// column and then the second (`3X,2(I3,2X,A12,1X,G11.5,3X)`): the entry
// number tells where each value belongs.
std::vector<Field> read_name_table(const ReportLines& rep, long heading, int count, std::vector<std::string>& names) {
  // Sized by the expected count, not by the rows found: an entry that the table does not list
  // stays empty, and a count of zero or less gives no entries.
  std::vector<Field> values(static_cast<size_t>(std::max(count, 0)));
  names.assign(values.size(), std::string());
  // One group takes 3+2+12+1+11+3 = 32 columns after the three leading blanks. The entry numbers
  // therefore start in columns 4 and 36, the names in 9 and 41, and the values in 22 and 54.
  constexpr int kPitch = 32;
  // The first row stands two lines below the heading; a blank line or the end of the report ends
  // the table.
  for (long i = heading + 2; i < rep.size() && trim(rep.line(i)) != ""; ++i) {
    for (int e = 0; e < 2; ++e) {
      const int at = 4 + e * kPitch;
      const std::string number = rep.text(i, at, 3);
      // An odd count leaves the right half of the last row blank. A blank left half is not excused
      // and goes on to the check below.
      if (number.empty() && e == 1) continue;
      std::int32_t k = 0;
      std::string why;
      // The number becomes an index, so it must lie in 1 to count before anything is stored. In
      // the error, the min keeps substr from throwing when the line ends before the field.
      if (!tal::convert_int(number, k, why) || k < 1 || k > count)
        throw tal::InputError("error converting a field", rep.name(), i + 1, at, at + 2, rep.line(i).substr(
                                  std::min(rep.line(i).size(), static_cast<size_t>(at - 1)), 3),
                              why.empty() ? "not an entry number from 1 to " + std::to_string(count) : why);
      names[static_cast<size_t>(k - 1)] = rep.text(i, at + 5, 12);
      values[static_cast<size_t>(k - 1)] = rep.real(i, at + 18, kResult);
    }
  }
  return values;
}

}  // namespace

ReportLines::ReportLines(const std::string& name) : name_(name) {
  tal::LineReader in;
  if (!in.open(name)) throw tal::InputError("open error", name, 0, "the file cannot be opened");
  std::string line;
  for (;;) {
    const tal::LineStatus s = in.read(line);
    if (s == tal::LineStatus::End) break;
    // A failed read must not pass for the end of the file, or the shortened report would look like
    // one that merely ended early.
    if (s == tal::LineStatus::Error)
      throw tal::InputError("read error", name, in.line_number() + 1, "the line cannot be read");
    lines_.push_back(line);
  }
}

long ReportLines::find(const std::string& label, long from) const {
  // The match includes leading blanks, so a label must be spelled with the blanks that the program
  // prints. A negative `from` counts as 0, and one past the end finds nothing.
  for (long i = std::max(from, 0L); i < size(); ++i)
    if (line(i).compare(0, label.size(), label) == 0) return i;
  return -1;
}

std::string ReportLines::text(long i, int first, int width) const {
  const std::string& l = line(i);
  const size_t b = static_cast<size_t>(first - 1);
  // substr throws when it starts past the end, so that case is answered first; a line that ends
  // inside the field gives the part that is there.
  return b >= l.size() ? std::string() : trim(l.substr(b, static_cast<size_t>(width)));
}

Printed ReportLines::real(long i, int first, int width) const {
  const std::string& l = line(i);
  const size_t b = static_cast<size_t>(first - 1);
  std::string field = b >= l.size() ? std::string() : l.substr(b, static_cast<size_t>(width));
  // Padded to the full width, so that a line whose trailing blanks were cut still converts as a
  // whole field.
  field.resize(static_cast<size_t>(width), ' ');
  Printed p;
  std::string why;
  // A blank field is refused before any conversion, which leaves `why` empty and so selects the
  // message that no value is there.
  if (trim(field).empty() || !plot::convert_written_real(field, kDigits, p.value, why))
    throw tal::InputError("error converting a field", name_, i + 1, first, first + width - 1, field,
                          why.empty() ? "no value where the program writes one" : why);
  p.text = trim(field);
  return p;
}

Field ReportLines::labelled(const std::string& label, int width, long from) const {
  const long i = find(label, from);
  if (i < 0) return std::nullopt;
  // The label's length fixes the column, so a label must hold everything up to the field: after 40
  // characters the value starts in column 41. A blank field on a line that is present throws from
  // real instead of counting as missing.
  return real(i, static_cast<int>(label.size()) + 1, width);
}

std::string stale_reason(const ReportLines& rep, const std::vector<Echo>& echo) {
  // The comparison is on text, so two values that print with the same digits count as equal.
  // Entries are checked in the order of `echo` and the first mismatch is the one reported, for
  // example an NPAR of 12 where the data sets give 14.
  for (const Echo& e : echo) {
    const long i = rep.find(e.label);
    if (i < 0) return "it has no line of " + e.name + " (it is not a complete report of these data sets)";
    const std::string got = rep.text(i, static_cast<int>(e.label.size()) + 1, e.width);
    if (got != e.expected)
      return "its " + e.name + " is " + (got.empty() ? std::string("blank") : got) + " (line " +
             std::to_string(i + 1) + "), the data sets give " + e.expected;
  }
  return {};
}

std::vector<Echo> residual_echo(const quelt::Header& h) {
  // A positive seed is expected with its sign turned, so 123 is compared as -123; zero and
  // negative seeds are compared as they are.
  const std::int32_t iseed = h.ISEED > 0 ? -h.ISEED : h.ISEED;
  // VARC, the last entry, has its own call to edit_G because it is expected with six digits in 13
  // columns, where real_text gives five digits.
  return {{" NUMBER OF ESTIMATED PARAMETERS.............. ", "NPAR", int_text(h.NPAR, 6), 6},
          {" NUMBER OF OBSERVATIONS ..................... ", "NOBS", int_text(h.NOBS, 6), 6},
          {" NUMBER OF HEADS ............................ ", "NH", int_text(h.NH, 6), 6},
          {" NUMBER OF OBSERVATIONS OTHER THAN HEADS .... ", "NQT", int_text(h.NQT, 6), 6},
          {" NUMBER OF PRIOR EQUATIONS................... ", "NPRI", int_text(h.NPRI, 6), 6},
          {" NUMBER OF PRIOR WITH FULL WEIGHT MATRIX..... ", "NPRF", int_text(h.NPRF, 6), 6},
          {" NUMBER OF SETS OF RANDOM DEVIATES .......... ", "NSETS", int_text(h.NSETS, 6), 6},
          {" NUMBER FOR RANDOM NUMBER GENERATOR ......... ", "ISEED", int_text(iseed, 11), 11},
          {" CALCULATED ERROR VARIANCE .................. ", "VARC", trim(tal::edit_G(h.VARC, 13, 6, 0)), 13}};
}

ResidualReport read_residual_report(const ReportLines& rep) {
  ResidualReport r;
  const std::string qint = "INTRINSIC NONLINEARITY MEASURE (QINT) = ";
  r.EM = rep.labelled("MEAN WEIGHTED RESIDUAL (EM) --------- = ", kResult);
  r.SLP = rep.labelled("SLOPE OF WEIGHTED RESIDUAL PLOT (SLP) = ", kResult);
  r.QINT = rep.labelled(qint, kResult);
  if (r.QINT) {
    // SSQ has no label at the start of a line; it follows QINT on the same one. With 40 characters
    // of label, 11 for QINT and 14 for the text between them, it begins in column 40 + 11 + 14 + 1
    // = 66.
    const long i = rep.find(qint);
    r.SSQ = rep.real(i, static_cast<int>(qint.size() + kResult + std::string(" (SHOULD BE <<").size()) + 1, kResult);
  }
  r.CED = rep.labelled("CORRELATION (CED) --------------- = ", kResult);
  r.PROB = rep.labelled("PROBABILITY OF CORRELATION (PROB) = ", kResult);
  r.CL99 = rep.labelled("99% CONFIDENCE LIMIT (CL99) ----- = ", kResult);
  r.CL95 = rep.labelled("95% CONFIDENCE LIMIT (CL95) ----- = ", kResult);
  r.CL90 = rep.labelled("90% CONFIDENCE LIMIT (CL90) ----- = ", kResult);
  return r;
}

std::vector<Echo> nonlinearity_echo(const vinta::Header& h, int nsamp, const vinta::IntervalHeader* ih) {
  std::vector<Echo> e = regression_counts(h.NPAR, h.NOBS, h.NQT, h.NPRI, h.NPRF);
  e.insert(e.end(), {{" NUMBER OF DATA SETS USED FOR BEALES MEASURE......:", "NSAMP", int_text(nsamp, 5), 5},
                     {kVarc, "VARC", real_text(h.VARC, 12), 12},
                     {" CORRECTION FACTOR FOR CONFIDENCE REGION..........:", "CFR", real_text(h.CFR, 12), 12}});
  // A null `ih` keeps the interval counts out of the check, so a report without those lines is not
  // called stale for lacking them.
  if (ih != nullptr) {
    const std::vector<Echo> i = interval_counts(ih->NOINT, ih->NHI, ih->NQI, ih->NPI, ih->ITYP, ih->IDIF);
    e.insert(e.end(), i.begin(), i.end());
  }
  return e;
}

NonlinearityReport read_nonlinearity_report(const ReportLines& rep, int noint) {
  NonlinearityReport r;
  r.BNT = rep.labelled(" TOTAL NONLINEARITY (BNT).......... = ", kResult);
  r.BNI = rep.labelled(" INTRINSIC NONLINEARITY (BNI)...... = ", kResult);
  r.region_ended = rep.find(" END OF VINTA2.DAT") >= 0;
  r.intervals_ended = rep.find(" END OF VINTA4.DAT") >= 0;
  // This order must match both the tables in the report, since the search only moves forward, and
  // the measures in IntervalMeasure, which are filled by position. The leading blanks matter too:
  // the other headings repeat the words of the first, and the different indents keep find from
  // confusing them.
  const char* headings[] = {"                COMBINED INTRINSIC NONLINEARITY",
                            "      COMBINED INTRINSIC NONLINEARITY AS IF F WERE LINEAR",
                            "      COMBINED INTRINSIC NONLINEARITY AS IF G WERE LINEAR",
                            "           COMBINED INTRINSIC NONLINEARITY - MAX. SUM"};
  std::vector<Field> tables[4];
  std::vector<std::string> names;
  long from = 0;
  for (int t = 0; t < 4; ++t) {
    const long i = rep.find(headings[t], from);
    // It is all four tables or none: if one is missing or no intervals are expected, the list
    // stays empty, while BNT, BNI and the two end marks set above are kept.
    if (i < 0 || noint < 1) return r;
    // The call resets `names`, so the names used below are those of the last table.
    tables[t] = read_name_table(rep, i, noint, names);
    from = i + 1;
  }
  for (int k = 0; k < noint; ++k) {
    const size_t j = static_cast<size_t>(k);
    r.intervals.push_back({names[j], tables[0][j], tables[1][j], tables[2][j], tables[3][j]});
  }
  return r;
}

std::vector<Echo> correction_echo(const drumel::Header& h, const drumel::IntervalHeader& ih) {
  std::vector<Echo> e = regression_counts(h.NPAR, h.NOBS, h.NQT, h.NPRI, h.NPRF);
  e.insert(e.end(), {{kVarc, "VARC", real_text(h.VARC, 12), 12},
                     {" EFFECTIVE CORRELATION (EC).......................:", "EC", real_text(h.EC, 12), 12},
                     {" TRANSFORM WITH OBS. COV. MATRIX? (YES,NO)=(1,0)..:", "ITRANS", int_text(h.ITRANS, 5), 5}});
  // Without intervals their counts are left out, because expecting a line that the report lacks
  // would make it stale.
  if (ih.NOINT >= 1) {
    const std::vector<Echo> i = interval_counts(ih.NOINT, ih.NHI, ih.NQI, ih.NPI, ih.ITYP, ih.IDIF);
    e.insert(e.end(), i.begin(), i.end());
  }
  return e;
}

CorrectionReport read_correction_report(const ReportLines& rep) {
  CorrectionReport r;
  r.A = rep.labelled(" CORRECTION FACTOR FOR N-P (A) ---- = ", kResult);
  r.B = rep.labelled(" SCALING FACTOR (B) --------------- = ", kResult);
  r.C = rep.labelled(" EFFECTIVE CORRELATION (C) -------- = ", kResult);
  r.FAC = rep.labelled(" (N-P)/(N-A*P) VALUE (FAC) -------- = ", kResult);
  r.CR = rep.labelled(" CORRECTION FACTOR (CR) ----------- = ", kResult);
  r.DFB = rep.labelled(" APPROXIMATE N-A*P VALUE (DFB) ---- = ", kResult);
  r.FACB = rep.labelled(" APPROX. (N-P)/(N-A*P) VALUE (FACB) = ", kResult);
  r.CRB = rep.labelled(" APPROXIMATE BOUND FOR CR (CRB) --- = ", kResult);
  // Block I4 of every interval: "** CONFIDENCE INTERVAL NO. ", I3, ", FOR ", A12.
  for (long i = rep.find("** "); i >= 0; i = rep.find("** ", i + 1)) {
    const std::string& l = rep.line(i);
    IntervalFactor f;
    // The heading's own wording decides the kind, and the kind then spells the labels searched for
    // below: P gives CP and CPB, C gives CC and CCB.
    f.prediction = l.compare(0, 13, "** PREDICTION") == 0;
    const std::string kind = f.prediction ? "P" : "C";
    const size_t at = l.find(", FOR ");
    // A line may start with the same marks and yet name no interval; it is passed over.
    if (at == std::string::npos) continue;
    f.name = trim(l.substr(at + 6));
    // This interval's block ends at the next line that starts with the marks, whether or not that
    // line is an interval heading.
    const long next = rep.find("** ", i + 1);
    const auto value = [&](const std::string& label) -> Field {
      const long k = rep.find(label, i + 1);
      // The search runs on to the end of the report, so a hit beyond `next` belongs to a later
      // block and counts as missing here.
      if (k < 0 || (next >= 0 && k > next)) return std::nullopt;
      return rep.real(k, static_cast<int>(label.size()) + 1, kResult);
    };
    f.XI = value(" CORRECTION FACTOR XI FOR " + kind + ". I. ------ = ");
    f.factor = value(" CORRECTION FACTOR (C" + kind + ") -------------- = ");
    f.VE = value(" ESTIMATED VARIANCE OF PREDICTION (VE) = ");
    f.XIPB = value(" BOUND FOR XI USING POS. VALUES (XIPB) = ");
    f.XINB = value(" BOUND FOR XI USING NEG. VALUES (XINB) = ");
    f.bound = value(" APPROXIMATE BOUND FOR C" + kind + " (C" + kind + "B) ------ = ");
    r.intervals.push_back(std::move(f));
  }
  return r;
}

}  // namespace summary
