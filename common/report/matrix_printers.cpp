/*
 * Prints square matrices as labelled rows. A print code becomes one table index that picks the
 * values per line, the column width and the row layout together, which keeps labels and values
 * aligned. The label printer runs first and writes a blank line, the label lines and the dotted
 * rule; the rows then go through write_items_in_order, with a FormatWriter for each row. The
 * layouts are constants shared by the threads that format rows.
 */
#include "common/report/matrix_printers.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/report/format.hpp"
#include "common/report/layout.hpp"
#include "common/runtime/errors.hpp"
#include "common/runtime/ordered_output.hpp"

namespace tal {

namespace {

constexpr int kCodes = 10;
// These tables must agree with the row layouts below. Code 8 has 5 values a line, so its layout
// holds one G12.5 and 4 more, then 5 on a continuation line; its column is 13 wide, the field and
// one blank.
constexpr int kValuesPerLine[kCodes] = {11, 10, 9, 8, 8, 6, 5, 5, 4, 4};
constexpr int kColumnWidth[kCodes] = {11, 12, 13, 14, 15, 11, 12, 13, 14, 15};

// The colon ends a row that has no value left before the slash can start an empty line. Values
// beyond the second line revert to the last group, whose 11X spans the leading blank and a
// 10-character name.
const Layout kParameterRows[kCodes] = {
    Layout(R"(1X,A,1X,1P,G10.3,10(1X,G10.3),:,/,(11X,11(1X,G10.3)))"),
    Layout(R"(1X,A,1X,1P,G11.4,9(1X,G11.4),:,/,(11X,10(1X,G11.4)))"),
    Layout(R"(1X,A,1X,1P,G12.5,8(1X,G12.5),:,/,(11X,9(1X,G12.5)))"),
    Layout(R"(1X,A,1X,1P,G13.6,7(1X,G13.6),:,/,(11X,8(1X,G13.6)))"),
    Layout(R"(1X,A,1X,1P,G14.7,7(1X,G14.7),:,/,(11X,8(1X,G14.7)))"),
    Layout(R"(1X,A,1X,1P,G10.3,5(1X,G10.3),:,/,(11X,6(1X,G10.3)))"),
    Layout(R"(1X,A,1X,1P,G11.4,4(1X,G11.4),:,/,(11X,5(1X,G11.4)))"),
    Layout(R"(1X,A,1X,1P,G12.5,4(1X,G12.5),:,/,(11X,5(1X,G12.5)))"),
    Layout(R"(1X,A,1X,1P,G13.6,3(1X,G13.6),:,/,(11X,4(1X,G13.6)))"),
    Layout(R"(1X,A,1X,1P,G14.7,3(1X,G14.7),:,/,(11X,4(1X,G14.7)))"),
};

// Same fields as above, but continuation lines skip 13 columns to clear a 12-character name.
const Layout kResidualRows[kCodes] = {
    Layout(R"(1X,A,1X,1P,G10.3,10(1X,G10.3),:,/,(13X,11(1X,G10.3)))"),
    Layout(R"(1X,A,1X,1P,G11.4,9(1X,G11.4),:,/,(13X,10(1X,G11.4)))"),
    Layout(R"(1X,A,1X,1P,G12.5,8(1X,G12.5),:,/,(13X,9(1X,G12.5)))"),
    Layout(R"(1X,A,1X,1P,G13.6,7(1X,G13.6),:,/,(13X,8(1X,G13.6)))"),
    Layout(R"(1X,A,1X,1P,G14.7,7(1X,G14.7),:,/,(13X,8(1X,G14.7)))"),
    Layout(R"(1X,A,1X,1P,G10.3,5(1X,G10.3),:,/,(13X,6(1X,G10.3)))"),
    Layout(R"(1X,A,1X,1P,G11.4,4(1X,G11.4),:,/,(13X,5(1X,G11.4)))"),
    Layout(R"(1X,A,1X,1P,G12.5,4(1X,G12.5),:,/,(13X,5(1X,G12.5)))"),
    Layout(R"(1X,A,1X,1P,G13.6,3(1X,G13.6),:,/,(13X,4(1X,G13.6)))"),
    Layout(R"(1X,A,1X,1P,G14.7,3(1X,G14.7),:,/,(13X,4(1X,G14.7)))"),
};

const Layout kLabelSpace(R"(1X)");
const Layout kLabelLine(R"(1X,A)");
// 200A1 is an implicit group and so no reversion point: dot 201 reverts to the first item and
// starts a new line with its blank.
const Layout kLabelRule(R"(1X,200A1)");
// The x delimiter is needed because the text itself contains a parenthesis followed by a quote,
// which would end a plain raw string.
const Layout kParnamTooNarrow(R"x(" SPECIFIED FIELD WIDTH TOO SMALL FOR PARNAM","--STOP EXECUTION (UCOLLBL)",/,)x"
                              R"x(" NDIG = ",I2,"   MINCOLSP = ",I2)x");
const Layout kDidTooNarrow(R"x(" SPECIFIED FIELD WIDTH TOO SMALL FOR DID","--STOP EXECUTION (UCOLLBL)",/,)x"
                           R"x(" NDIG = ",I2,"   MINCOLSP = ",I2)x");

constexpr size_t kLabelBuffer = 130;

// The two label printers differ only in the name width: the smallest column
// is one wider than a name, the first name starts two columns further than
// its width, and the rule has as many extra dots as a name has characters.
struct LabelKind {
  int width;
  const Layout& too_narrow;
};

// Needs nc1 of at least 1, a positive ncpl and a name for each column up to nc2. The blank line
// goes out before the width check, so it precedes the message when the print stops.
void column_labels(const LabelKind& kind, OutputUnit& kout, int nc1, int nc2, int nsp, int ncpl, int ndig,
                   const std::vector<std::string>& names) {
  write(kout, kLabelSpace, {});
  const int ntot = nc2 - nc1 + 1;
  const int nfull = std::max(std::min(ntot, ncpl), 0);
  const int mincolsp = kind.width + 1;
  if (ndig < mincolsp) {
    write(kout, kind.too_narrow, {static_cast<std::int32_t>(ndig), static_cast<std::int32_t>(mincolsp)});
    stop_plain(kStatusWrong);
  }
  // Three columns of width 13 with nsp 0 and 10-character names give 3 * 13 + 0 + 10 = 49 dots.
  // More columns than ncpl do not lengthen the rule.
  const int ndots = ndig * nfull + nsp + kind.width;
  const int off = (ndig - mincolsp) / 2;
  // With no columns there is still one label line, holding no name.
  const int nlines = ntot > 0 ? (ntot - 1) / ncpl + 1 : 1;
  const size_t width = static_cast<size_t>(kind.width);

  std::string buffer;
  for (int line = 1; line <= nlines; ++line) {
    const int j1 = nc1 + (line - 1) * ncpl;
    const int j2 = std::min(j1 + ncpl - 1, nc2);
    buffer.assign(kLabelBuffer, ' ');
    size_t used = 0;
    for (int j = j1; j <= j2; ++j) {
      // With ndig 13 and 10-character names off is 1, so names start at 13, 26 and so on; the 1X
      // of kLabelLine moves them one column further on the page.
      const size_t p = static_cast<size_t>(off + kind.width + 2 + (j - j1) * ndig);  // 1-based
      const size_t end = p - 1 + width;
      // The widest label lines (code 1 with 10-character names, code 5 with
      // 12-character ones) end one column past the buffer: it grows rather
      // than cutting the last name.
      if (buffer.size() < end) buffer.resize(end, ' ');
      const std::string& name = names[static_cast<size_t>(j - 1)];
      // A longer name is cut to the width, and a shorter one leaves the buffer's blanks behind it.
      std::copy_n(name.begin(), std::min(name.size(), width), buffer.begin() + static_cast<std::ptrdiff_t>(p - 1));
      used = end;
    }
    // Cuts the line after the last name's field. Without columns used is still 0, and the line is
    // just the blank of 1X.
    write(kout, kLabelLine, {std::string_view(buffer).substr(0, used)});
  }

  FormatWriter rule(kout, kLabelRule);
  for (int k = 0; k < ndots; ++k) rule.put(std::string_view("."));
  rule.finish();
}

int code_index(int kprc) { return kprc < 1 || kprc > kCodes ? 0 : kprc - 1; }

// Row k of the print, on the lines its values need (ndig page columns a
// value, a margin of some 16 a line).
template <class T>
void rows(OutputUnit& kout, const Layout& row, std::span<const T> a, int nc, const std::vector<std::string>& names,
          int nd, int c, int threads) {
  // Returns before the conversion to size_t, which would turn a negative nc into a huge count.
  if (nc <= 0) return;
  const size_t n = static_cast<size_t>(nc);
  // An estimate of the row's output: 12 values of code 8 give 12 * 13 + (12 / 5 + 1) * 16 = 204
  // bytes.
  const size_t row_bytes = n * static_cast<size_t>(kColumnWidth[c]) + (n / kValuesPerLine[c] + 1) * 16;
  write_items_in_order(kout, threads, n, row_bytes, [&](size_t k, OutputUnit& out) {
    // nd may exceed nc; the elements after the first nc of a stored column are skipped.
    const T* column = a.data() + k * static_cast<size_t>(nd);
    FormatWriter w(out, row);
    w.put(std::string_view(names[k]));
    for (size_t i = 0; i < n; ++i) w.put(column[i]);
    w.finish();
  });
}

// The same with each column formed when its row is written.
void formed_rows(OutputUnit& kout, const Layout& row, const std::function<void(size_t, std::span<float>)>& form, int nc,
                 const std::vector<std::string>& names, int c, int threads) {
  if (nc <= 0) return;
  const size_t n = static_cast<size_t>(nc);
  const size_t row_bytes = n * static_cast<size_t>(kColumnWidth[c]) + (n / kValuesPerLine[c] + 1) * 16;
  write_items_in_order(kout, threads, n, row_bytes, [&](size_t k, OutputUnit& out) {
    // One buffer per thread, reused from row to row. It can still hold an earlier row's values, so
    // form must set all n of them; it may also be called for different k at the same time.
    thread_local std::vector<float> column;
    column.resize(n);
    form(k, column);
    FormatWriter w(out, row);
    w.put(std::string_view(names[k]));
    for (size_t i = 0; i < n; ++i) w.put(column[i]);
    w.finish();
  });
}

// The references bind to layouts defined earlier in this file, which outlive both constants.
const LabelKind kParnamLabels{10, kParnamTooNarrow};
const LabelKind kDidLabels{12, kDidTooNarrow};

}  // namespace

void UCOLLBL(OutputUnit& kout, int nc1, int nc2, int nsp, int ncpl, int ndig, const std::vector<std::string>& names) {
  column_labels(kParnamLabels, kout, nc1, nc2, nsp, ncpl, ndig, names);
}

void UCOLLBLR(OutputUnit& kout, int nc1, int nc2, int nsp, int ncpl, int ndig, const std::vector<std::string>& names) {
  column_labels(kDidLabels, kout, nc1, nc2, nsp, ncpl, ndig, names);
}

// The labels get the same c as the rows; a different index would shift the names off their values.
void UPARPM(OutputUnit& kout, std::span<const double> a, int nc, int kprc, const std::vector<std::string>& names,
            int nd, int threads) {
  const int c = code_index(kprc);
  UCOLLBL(kout, 1, nc, 0, kValuesPerLine[c], kColumnWidth[c], names);
  rows(kout, kParameterRows[c], a, nc, names, nd, c, threads);
}

void URESPM(OutputUnit& kout, std::span<const float> a, int nc, int kprc, const std::vector<std::string>& names, int nd,
            int threads) {
  const int c = code_index(kprc);
  // A stop raised here for too narrow a column leaves the function before any row is written.
  UCOLLBLR(kout, 1, nc, 0, kValuesPerLine[c], kColumnWidth[c], names);
  rows(kout, kResidualRows[c], a, nc, names, nd, c, threads);
}

// Takes no leading dimension, since the callback fills a buffer of exactly nc values.
void URESPM_FORMED(OutputUnit& kout, const std::function<void(std::size_t, std::span<float>)>& column, int nc, int kprc,
                   const std::vector<std::string>& names, int threads) {
  const int c = code_index(kprc);
  UCOLLBLR(kout, 1, nc, 0, kValuesPerLine[c], kColumnWidth[c], names);
  formed_rows(kout, kResidualRows[c], column, nc, names, c, threads);
}

}  // namespace tal
