/*
 * Numbered vectors, named vectors and matrices stored by columns become fixed-layout text lines on
 * an OutputUnit. Fortran-style FORMAT strings fix the look of a line, and each printer supplies
 * the numbers, names and values that fill it. The shared helpers decide which entries fall on
 * which line, or cut a matrix into blocks of columns, and number the resulting lines as items for
 * write_items_in_order. Items may be formatted on several threads, so the callbacks only read the
 * caller's data, and each line gets its own FormatWriter on the unit handed to the callback.
 */
#include "common/report/printers.hpp"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "common/report/format.hpp"
#include "common/report/layout.hpp"
#include "common/runtime/ordered_output.hpp"

namespace tal {

namespace {

const Layout kBLine(R"(3X,2(I3,2X,A,1X,G11.5,3X))");
const Layout kALine(R"(2X,2(I4,2X,A,1X,G11.5,2X))");
const Layout kD2Line(R"(3X,I4,3X,A,3X,G11.5,3X,G11.5)");

// An entry is 24 columns wide with its trailing 3X, so three of them and the margin need 75
// columns.
const Layout kVectorLine(R"(3X,3(I4,6X,G11.5,3X))");
const Layout kTenHeader(R"("0",10(8X,I4))");
const Layout kTenSpace(R"(" ")");
const Layout kTenRow(R"(1X,I4,10(1X,G11.5))");

// Holds references, so the three layouts must outlive it; the ones used below are namespace-scope
// constants.
struct FiveColumnLayouts {
  const Layout& heading;
  const Layout& rule;
  const Layout& row;
};

// Heading, rule and row each spend 13 columns before the first value (1+9+3, 1+10+2, 1+10+2) and
// 13 per value. Change one layout and the other two must follow, or the columns no longer line up.
const Layout kXHeading(R"(/,1X,"PARAMETER",3X,5(A12,1X))");
const Layout kXRule(R"(1X,"----------",2X,5(A12,1X))");
const Layout kXRow(R"(1X,A10,2X,5(G12.5,1X))");
const FiveColumnLayouts kX{kXHeading, kXRule, kXRow};

const Layout kDHeading(R"(/,1X,"OBSERVATION",2X,5(1X,A12))");
const Layout kDRule(R"(1X,"------------",1X,5(1X,A12))");
const Layout kDRow(R"(1X,A12,1X,5(1X,G12.5))");
const FiveColumnLayouts kD{kDHeading, kDRule, kDRow};

// The names here have 10 characters, so 2X,A10,1X fills the same 13 columns as 1X,A12 in the rule
// and 1X,G12.5 in the row.
const Layout kPHeading(R"(/,1X,"PARAMETER",2X,5(2X,A10,1X))");
const Layout kPRule(R"(1X,"----------",1X,5(1X,A12))");
const Layout kPRow(R"(1X,A10,1X,5(1X,G12.5))");
const FiveColumnLayouts kP{kPHeading, kPRule, kPRow};

constexpr std::string_view kRuleSegment = "------------";

// i and j count from 1. With nd = 3, element (2, 3) is a[1 + 2*3] = a[7]. The factors are widened
// before the product, so a large matrix does not overflow int.
float element(std::span<const float> a, int i, int j, int nd) {
  return a[static_cast<size_t>(i - 1) + static_cast<size_t>(j - 1) * static_cast<size_t>(nd)];
}

// Line i holds the entries i, i+k, i+2k, ... up to n, with k lines in all:
// the entries run down the first column of the page, then the next.
// Lines of these tables are short: a part of write_items_in_order takes many.
constexpr size_t kLineBytes = 80;

// For n = 7 and per_line = 3, k is 3 and the lines hold 1 4 7, then 2 5, then 3 6. put_entry gets
// the 1-based entry number and may run on several threads at once.
template <class PutEntry>
void down_then_across(OutputUnit& unit, const Layout& line, int n, int per_line, int threads, PutEntry put_entry) {
  // A negative n would turn into a huge item count in the cast to size_t below.
  if (n <= 0) return;
  const int k = (n + per_line - 1) / per_line;
  write_items_in_order(unit, threads, static_cast<size_t>(k), kLineBytes, [&](size_t l, OutputUnit& out) {
    FormatWriter w(out, line);
    for (int e = static_cast<int>(l) + 1; e <= n; e += k) put_entry(w, e);
    w.finish();
  });
}

void two_per_line(OutputUnit& out, const Layout& line, std::span<const float> val,
                  const std::vector<std::string>& names, int n, int threads) {
  down_then_across(out, line, n, 2, threads, [&](FormatWriter& w, int e) {
    w.put(static_cast<std::int32_t>(e));
    w.put(std::string_view(names[static_cast<size_t>(e - 1)]));
    w.put(val[static_cast<size_t>(e - 1)]);
  });
}

// Blocks of `width` columns, each under its heading: put_heading(out, j1, j2)
// writes the heading of columns j1 to j2 and put_row(out, i, j1, j2) row i of
// the block. The rows of all blocks are the items of write_items_in_order,
// the first row of a block carrying its heading; with no rows only the
// headings are written.
template <class PutHeading, class PutRow>
void column_blocks(OutputUnit& unit, int nr, int nc, int width, int threads, PutHeading put_heading, PutRow put_row) {
  if (nc <= 0) return;
  // Rounded up, so 12 columns at width 10 make two blocks: 1 to 10 and 11 to 12.
  const int blocks = (nc + width - 1) / width;
  const auto block_columns = [&](int b, int& j1, int& j2) {
    j1 = 1 + b * width;
    j2 = std::min(j1 + width - 1, nc);
  };
  // Without rows there are no items to carry the headings, so they are written directly to the
  // unit here.
  if (nr <= 0) {
    for (int b = 0; b < blocks; ++b) {
      int j1, j2;
      block_columns(b, j1, j2);
      put_heading(unit, j1, j2);
    }
    return;
  }
  const size_t rows = static_cast<size_t>(nr);
  // Items run through the rows of block 0, then block 1, and so on. With 12 rows, item 11 is row
  // 12 of the first block and item 12 is row 1 of the second.
  write_items_in_order(unit, threads, static_cast<size_t>(blocks) * rows, kLineBytes,
                       [&](size_t item, OutputUnit& out) {
                         int j1, j2;
                         block_columns(static_cast<int>(item / rows), j1, j2);
                         const int i = static_cast<int>(item % rows) + 1;
                         // Heading and first row share an item, so no other line can come between
                         // them.
                         if (i == 1) put_heading(out, j1, j2);
                         put_row(out, i, j1, j2);
                       });
}

// Both label callbacks take 1-based numbers; the values come from `a` through nd, which may exceed
// nr.
template <class RowLabel, class ColumnLabel>
void five_column_blocks(OutputUnit& unit, const FiveColumnLayouts& l, std::span<const float> a, int nr, int nc, int nd,
                        int threads, RowLabel row_label, ColumnLabel column_label) {
  column_blocks(
      unit, nr, nc, 5, threads,
      [&](OutputUnit& out, int j1, int j2) {
        FormatWriter heading(out, l.heading);
        for (int j = j1; j <= j2; ++j) heading.put(column_label(j));
        heading.finish();
        FormatWriter rule(out, l.rule);
        for (int j = j1; j <= j2; ++j) rule.put(kRuleSegment);
        rule.finish();
      },
      [&](OutputUnit& out, int i, int j1, int j2) {
        FormatWriter row(out, l.row);
        row.put(row_label(i));
        for (int j = j1; j <= j2; ++j) row.put(element(a, i, j, nd));
        row.finish();
      });
}

}  // namespace

void PRTOT(OutputUnit& unit, std::span<const float> a, int nr, int nc, int nd, int threads) {
  // A single column is printed as a vector and nd is not used. Here nr = 0 writes nothing, whereas
  // a matrix without rows still gets its headings.
  if (nc == 1) {
    down_then_across(unit, kVectorLine, nr, 3, threads, [&](FormatWriter& w, int e) {
      w.put(static_cast<std::int32_t>(e));
      w.put(a[static_cast<size_t>(e - 1)]);
    });
    return;
  }
  column_blocks(
      unit, nr, nc, 10, threads,
      [&](OutputUnit& out, int j1, int j2) {
        FormatWriter header(out, kTenHeader);
        for (int j = j1; j <= j2; ++j) header.put(static_cast<std::int32_t>(j));
        header.finish();
        write(out, kTenSpace, {});
      },
      [&](OutputUnit& out, int i, int j1, int j2) {
        FormatWriter row(out, kTenRow);
        row.put(static_cast<std::int32_t>(i));
        for (int j = j1; j <= j2; ++j) row.put(element(a, i, j, nd));
        row.finish();
      });
}

void PRTOTA(OutputUnit& out, std::span<const float> val, const std::vector<std::string>& names, int n, int threads) {
  two_per_line(out, kALine, val, names, n, threads);
}

void PRTOTD2(OutputUnit& unit, const std::vector<std::string>& names, std::span<const float> v1,
             std::span<const float> v2, int n, int threads) {
  if (n <= 0) return;
  write_items_in_order(unit, threads, static_cast<size_t>(n), kLineBytes, [&](size_t k, OutputUnit& out) {
    write(out, kD2Line, {static_cast<std::int32_t>(k + 1), std::string_view(names[k]), v1[k], v2[k]});
  });
}

void PRTOTB10(OutputUnit& out, std::span<const float> val, const std::vector<std::string>& names, int n, int threads) {
  two_per_line(out, kBLine, val, names, n, threads);
}

void PRTOTX(OutputUnit& out, std::span<const float> a, int nr, int nc, int nd, const std::vector<std::string>& cnam,
            const std::vector<std::string>& rnam, int threads) {
  // Rows take rnam and columns cnam, though cnam comes first in the parameter list; both have the
  // same type, so the compiler accepts them swapped.
  five_column_blocks(
      out, kX, a, nr, nc, nd, threads, [&](int i) { return std::string_view(rnam[static_cast<size_t>(i - 1)]); },
      [&](int j) { return std::string_view(cnam[static_cast<size_t>(j - 1)]); });
}

void PRTOTD(OutputUnit& out, std::span<const float> a, int nr, int nc, int nd, const std::vector<std::string>& names,
            int ioff, int threads) {
  // One label serves rows and columns, so `names` needs at least ioff + max(nr, nc) entries. With
  // ioff = 3, row 1 is names[3].
  auto label = [&](int k) { return std::string_view(names[static_cast<size_t>(ioff + k - 1)]); };
  five_column_blocks(out, kD, a, nr, nc, nd, threads, label, label);
}

void PRTOTP(OutputUnit& out, std::span<const float> a, int nr, int nc, int nd, const std::vector<std::string>& names,
            std::span<const std::int32_t> iptr, int threads) {
  // Two steps, both 1-based: iptr = {3, 1} labels row 1 with names[2] and row 2 with names[0].
  auto label = [&](int k) {
    return std::string_view(names[static_cast<size_t>(iptr[static_cast<size_t>(k - 1)] - 1)]);
  };
  five_column_blocks(out, kP, a, nr, nc, nd, threads, label, label);
}

}  // namespace tal
