#include "common/report/printers.hpp"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "common/report/format.hpp"
#include "common/report/layout.hpp"

namespace tal {

namespace {

const Layout kBLine(R"(3X,2(I3,2X,A,1X,G11.5,3X))");
const Layout kALine(R"(2X,2(I4,2X,A,1X,G11.5,2X))");
const Layout kD2Line(R"(3X,I4,3X,A,3X,G11.5,3X,G11.5)");

const Layout kVectorLine(R"(3X,3(I4,6X,G11.5,3X))");
const Layout kTenHeader(R"("0",10(8X,I4))");
const Layout kTenSpace(R"(" ")");
const Layout kTenRow(R"(1X,I4,10(1X,G11.5))");

struct FiveColumnLayouts {
  const Layout& heading;
  const Layout& rule;
  const Layout& row;
};

const Layout kXHeading(R"(/,1X,"PARAMETER",3X,5(A12,1X))");
const Layout kXRule(R"(1X,"----------",2X,5(A12,1X))");
const Layout kXRow(R"(1X,A10,2X,5(G12.5,1X))");
const FiveColumnLayouts kX{kXHeading, kXRule, kXRow};

const Layout kDHeading(R"(/,1X,"OBSERVATION",2X,5(1X,A12))");
const Layout kDRule(R"(1X,"------------",1X,5(1X,A12))");
const Layout kDRow(R"(1X,A12,1X,5(1X,G12.5))");
const FiveColumnLayouts kD{kDHeading, kDRule, kDRow};

const Layout kPHeading(R"(/,1X,"PARAMETER",2X,5(2X,A10,1X))");
const Layout kPRule(R"(1X,"----------",1X,5(1X,A12))");
const Layout kPRow(R"(1X,A10,1X,5(1X,G12.5))");
const FiveColumnLayouts kP{kPHeading, kPRule, kPRow};

constexpr std::string_view kRuleSegment = "------------";

float element(std::span<const float> a, int i, int j, int nd) {
  return a[static_cast<size_t>(i - 1) + static_cast<size_t>(j - 1) * static_cast<size_t>(nd)];
}

// Line i holds the entries i, i+k, i+2k, ... up to n, with k lines in all:
// the entries run down the first column of the page, then the next.
template <class PutEntry>
void down_then_across(OutputUnit& out, const Layout& line, int n, int per_line, PutEntry put_entry) {
  if (n <= 0) return;
  const int k = (n + per_line - 1) / per_line;
  for (int i = 1; i <= k; ++i) {
    FormatWriter w(out, line);
    for (int e = i; e <= n; e += k) put_entry(w, e);
    w.finish();
  }
}

void two_per_line(OutputUnit& out, const Layout& line, std::span<const float> val,
                  const std::vector<std::string>& names, int n) {
  down_then_across(out, line, n, 2, [&](FormatWriter& w, int e) {
    w.put(static_cast<std::int32_t>(e));
    w.put(std::string_view(names[static_cast<size_t>(e - 1)]));
    w.put(val[static_cast<size_t>(e - 1)]);
  });
}

template <class RowLabel, class ColumnLabel>
void five_column_blocks(OutputUnit& out, const FiveColumnLayouts& l, std::span<const float> a,
                        int nr, int nc, int nd, RowLabel row_label, ColumnLabel column_label) {
  for (int j1 = 1; j1 <= nc; j1 += 5) {
    const int j2 = std::min(j1 + 4, nc);
    FormatWriter heading(out, l.heading);
    for (int j = j1; j <= j2; ++j) heading.put(column_label(j));
    heading.finish();
    FormatWriter rule(out, l.rule);
    for (int j = j1; j <= j2; ++j) rule.put(kRuleSegment);
    rule.finish();
    for (int i = 1; i <= nr; ++i) {
      FormatWriter row(out, l.row);
      row.put(row_label(i));
      for (int j = j1; j <= j2; ++j) row.put(element(a, i, j, nd));
      row.finish();
    }
  }
}

}  // namespace

void PRTOT(OutputUnit& out, std::span<const float> a, int nr, int nc, int nd) {
  if (nc == 1) {
    down_then_across(out, kVectorLine, nr, 3, [&](FormatWriter& w, int e) {
      w.put(static_cast<std::int32_t>(e));
      w.put(a[static_cast<size_t>(e - 1)]);
    });
    return;
  }
  for (int j1 = 1; j1 <= nc; j1 += 10) {
    const int j2 = std::min(j1 + 9, nc);
    FormatWriter header(out, kTenHeader);
    for (int j = j1; j <= j2; ++j) header.put(static_cast<std::int32_t>(j));
    header.finish();
    write(out, kTenSpace, {});
    for (int i = 1; i <= nr; ++i) {
      FormatWriter row(out, kTenRow);
      row.put(static_cast<std::int32_t>(i));
      for (int j = j1; j <= j2; ++j) row.put(element(a, i, j, nd));
      row.finish();
    }
  }
}

void PRTOTA(OutputUnit& out, std::span<const float> val, const std::vector<std::string>& names,
            int n) {
  two_per_line(out, kALine, val, names, n);
}

void PRTOTD2(OutputUnit& out, const std::vector<std::string>& names, std::span<const float> v1,
             std::span<const float> v2, int n) {
  for (int j = 1; j <= n; ++j) {
    const size_t k = static_cast<size_t>(j - 1);
    write(out, kD2Line, {static_cast<std::int32_t>(j), std::string_view(names[k]), v1[k], v2[k]});
  }
}

void PRTOTB10(OutputUnit& out, std::span<const float> val, const std::vector<std::string>& names,
              int n) {
  two_per_line(out, kBLine, val, names, n);
}

void PRTOTX(OutputUnit& out, std::span<const float> a, int nr, int nc, int nd,
            const std::vector<std::string>& cnam, const std::vector<std::string>& rnam) {
  five_column_blocks(
      out, kX, a, nr, nc, nd,
      [&](int i) { return std::string_view(rnam[static_cast<size_t>(i - 1)]); },
      [&](int j) { return std::string_view(cnam[static_cast<size_t>(j - 1)]); });
}

void PRTOTD(OutputUnit& out, std::span<const float> a, int nr, int nc, int nd,
            const std::vector<std::string>& names, int ioff) {
  auto label = [&](int k) { return std::string_view(names[static_cast<size_t>(ioff + k - 1)]); };
  five_column_blocks(out, kD, a, nr, nc, nd, label, label);
}

void PRTOTP(OutputUnit& out, std::span<const float> a, int nr, int nc, int nd,
            const std::vector<std::string>& names, std::span<const std::int32_t> iptr) {
  auto label = [&](int k) {
    return std::string_view(names[static_cast<size_t>(iptr[static_cast<size_t>(k - 1)] - 1)]);
  };
  five_column_blocks(out, kP, a, nr, nc, nd, label, label);
}

}  // namespace tal
