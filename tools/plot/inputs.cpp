/*
 * Turns the text files of a residual analysis into the rows and numbers that the pictures draw.
 * The ranked lines and the correlation lines are cut into text fields first and then pass through
 * convert_written_real, so NaN, Inf and asterisk fields become non-finite floats and not errors. A
 * field that is neither stops the reading with a tal::FileError that names the file, line, columns
 * and text. Each function consumes lines from the reader it is given, which must stand before the
 * first line of its part.
 */
#include "tools/plot/inputs.hpp"

#include <algorithm>
#include <limits>

#include "common/input/fields.hpp"
#include "common/report/layout.hpp"
#include "common/runtime/errors.hpp"
#include "quelt/datasets.hpp"

namespace plot {

namespace {

// The ranked line of OUTNAM._md with its six real fields taken as text, so
// that the non-finite spellings can be recognised before conversion.
const tal::Layout kRankedLine(R"(6(4X,A15),2X,A12,2X,I6)");
// Must agree with kRankedLine: 4 skipped columns and 15 characters make a pitch of 19. If the
// format changed alone, bad fields would be reported at the wrong columns.
constexpr int kRankedFieldWidth = 15;
constexpr int kRankedFieldPitch = 19;
const std::string kPlotHeadingStart = R"(  "ORD.WEIGHT.RES.")";

// The report's correlation lines: the label in columns 1-36, the value in a
// field of 11 columns after it.
const std::string kCedLabel = "CORRELATION (CED) --------------- = ";
const std::string kProbLabel = "PROBABILITY OF CORRELATION (PROB) = ";
const std::string kCl95Label = "95% CONFIDENCE LIMIT (CL95) ----- = ";
constexpr int kCorrelationWidth = 11;
constexpr int kCorrelationDigits = 5;

// Residuals are read in portions, so that a header that counts more
// residuals than the file holds ends at the file's end, not in memory.
constexpr std::int64_t kPortion = 65536;

// Changes the letters a to z only, whatever the locale.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

std::string trim(const std::string& s) {
  const size_t b = s.find_first_not_of(' ');
  // A blank text has to leave here, since substr would throw on a start of npos.
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// The special spellings are matched on a trimmed upper-case copy, but a number is converted from
// the field as it came. Without a decimal point the last d digits are decimals: with d = 5, 12345
// reads as 0.12345.
bool convert_written_real(const std::string& field, int d, float& out, std::string& why) {
  const std::string t = upper(trim(field));
  if (t == "NAN" || t == "+NAN" || t == "-NAN") {
    out = std::numeric_limits<float>::quiet_NaN();
    return true;
  }
  if (t == "INF" || t == "+INF" || t == "INFINITY" || t == "+INFINITY") {
    out = std::numeric_limits<float>::infinity();
    return true;
  }
  if (t == "-INF" || t == "-INFINITY") {
    out = -std::numeric_limits<float>::infinity();
    return true;
  }
  // An empty text also has no character other than an asterisk, so it is excluded and goes on to
  // the number conversion.
  if (!t.empty() && t.find_first_not_of('*') == std::string::npos) {
    out = std::numeric_limits<float>::quiet_NaN();
    return true;
  }
  return tal::convert_real(field, d, out, why);
}

std::int64_t residual_count(const quelt::Header& h) {
  // The cast on the first term makes both additions 64-bit, so large counts do not overflow on the
  // way.
  const std::int64_t n = static_cast<std::int64_t>(h.NOBS) + h.NPRI + h.NPRF;
  return std::max<std::int64_t>(0, n);
}

std::vector<Residual> read_residuals(tal::LineReader& ws, std::int64_t ndat) {
  std::vector<Residual> out;
  for (std::int64_t done = 0; done < ndat;) {
    // 150000 residuals are read as 65536, 65536 and 18928. The portion size also keeps n within an
    // int.
    const int n = static_cast<int>(std::min(kPortion, ndat - done));
    quelt::Arrays a;
    a.ndat = n;
    quelt::read_residuals(ws, a);
    for (int i = 0; i < n; ++i) out.push_back(Residual{a.F[i], a.E[i], a.ISYM[i], std::move(a.DID[i])});
    done += n;
  }
  return out;
}

std::vector<Ranked> read_plot_data(tal::LineReader& md, std::int64_t ndat) {
  std::vector<Ranked> out;
  std::string line;
  if (md.read(line) == tal::LineStatus::End) return out;
  // A line shorter than the heading's start compares as different, so a cut heading is refused
  // too.
  if (line.compare(0, kPlotHeadingStart.size(), kPlotHeadingStart) != 0) {
    throw tal::FileError(tal::FileFailure::NotPlotData, md.name(), md.line_number(), 1,
                         static_cast<int>(std::min(line.size(), kPlotHeadingStart.size())),
                         line.substr(0, kPlotHeadingStart.size()),
                         "the first line is not the heading " + kPlotHeadingStart + " ...");
  }
  for (std::int64_t i = 0; i < ndat; ++i) {
    std::string fields[6];
    Ranked r;
    r.name.assign(12, ' ');
    {
      tal::FormatReader reader(md, kRankedLine);
      for (std::string& f : fields) reader.get(tal::Chars{&f, kRankedFieldWidth});
      reader.get(tal::Chars{&r.name, 12});
      reader.get(r.symbol);
      reader.finish();
    }
    // The order follows the fields of the line, so k selects both the target and the columns: k =
    // 5 is the score, in columns 100 to 114.
    float* values[6] = {&r.e, &r.dm, &r.dv, &r.dv2, &r.frq, &r.score};
    for (int k = 0; k < 6; ++k) {
      std::string why;
      if (!convert_written_real(fields[k], 5, *values[k], why)) {
        const int first = 5 + k * kRankedFieldPitch;
        throw tal::FileError(tal::FileFailure::BadField, md.name(), md.line_number(), first,
                             first + kRankedFieldWidth - 1, fields[k], why);
      }
    }
    out.push_back(std::move(r));
  }
  return out;
}

Correlation read_correlation(tal::LineReader& nr) {
  Correlation c;
  bool ced = false, prob = false, cl95 = false;
  std::string line;
  for (;;) {
    const tal::LineStatus s = nr.read(line);
    if (s == tal::LineStatus::End) break;
    if (s == tal::LineStatus::Error)
      throw tal::FileError(tal::FileFailure::Read, nr.name(), nr.line_number() + 1, "the line cannot be read");
    // The entries refer to the members of c and to the flags, so filling an entry fills the
    // result. If a label occurs twice, the later line wins.
    struct {
      const std::string& label;
      std::string& text;
      float& value;
      bool& seen;
    } wanted[] = {{kCedLabel, c.ced_text, c.ced, ced},
                  {kProbLabel, c.prob_text, c.prob, prob},
                  {kCl95Label, c.cl95_text, c.cl95, cl95}};
    for (auto& w : wanted) {
      if (line.compare(0, w.label.size(), w.label) != 0) continue;
      // The label matched, so the line is at least that long and substr cannot throw. A value cut
      // short by the line's end is padded to 11 columns.
      std::string field = line.substr(w.label.size(), kCorrelationWidth);
      field.resize(kCorrelationWidth, ' ');
      std::string why;
      if (!convert_written_real(field, kCorrelationDigits, w.value, why)) {
        const int first = static_cast<int>(w.label.size()) + 1;
        throw tal::FileError(tal::FileFailure::BadField, nr.name(), nr.line_number(), first,
                             first + kCorrelationWidth - 1, field, why);
      }
      w.text = trim(field);
      w.seen = true;
    }
  }
  c.found = ced && prob && cl95;
  return c;
}

}  // namespace plot
