#pragma once
// Square matrices printed row by row, each row wrapped over as many lines as
// its values need, under column labels and a dotted rule.
//
// A print code (1 to 10; any other value acts as 1) chooses the value field
// and the values per line:
//
//   code          1      2      3      4      5      6      7      8      9     10
//   field     G10.3  G11.4  G12.5  G13.6  G14.7  G10.3  G11.4  G12.5  G13.6  G14.7
//   per line     11     10      9      8      8      6      5      5      4      4
//   NDIG         11     12     13     14     15     11     12     13     14     15
//
// NDIG is the page width of one column, its value field and the blank before
// it. The label printers accept NDIG from 11 (10-character names) or 13
// (12-character names) up; a smaller one writes a two-line message to the
// unit and stops the program (StopRequest, status kStatusWrong), so URESPM
// stops for codes 1, 2, 6 and 7.
//
// Matrices are stored by columns with leading dimension `nd`; row k of the
// print holds the k-th stored column. Names are blank padded to their width.
// With no columns (nc <= 0) the label printers write their blank line, one
// label line holding a single blank and a rule of nsp + 10 (or nsp + 12) full
// stops; no rows follow.
//
// The rows of a large matrix are formatted on up to `threads` threads and
// written in order (tal::write_items_in_order): the bytes are those of one
// thread.

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/runtime/threads.hpp"
#include "common/runtime/output_units.hpp"

namespace tal {

// Double precision, 10-character names; labels through UCOLLBL.
void UPARPM(OutputUnit& kout, std::span<const double> a, int nc, int kprc, const std::vector<std::string>& names,
            int nd, int threads = run_context().size());

// Single precision, 12-character names; labels through UCOLLBLR.
void URESPM(OutputUnit& kout, std::span<const float> a, int nc, int kprc, const std::vector<std::string>& names, int nd,
            int threads = run_context().size());

// As URESPM with the stored column k put into `column` (nc values) by
// column(k, column) just before row k is printed, for a matrix not held.
void URESPM_FORMED(OutputUnit& kout, const std::function<void(std::size_t, std::span<float>)>& column, int nc, int kprc,
                   const std::vector<std::string>& names, int threads = run_context().size());

// Labels of the columns nc1 to nc2 (names[nc1-1] to names[nc2-1]), ncpl to a
// line, and a rule of ndig * min(columns, ncpl) + nsp + 10 full stops.
void UCOLLBL(OutputUnit& kout, int nc1, int nc2, int nsp, int ncpl, int ndig, const std::vector<std::string>& names);

// As UCOLLBL with 12-character names; the rule has 12 full stops more than
// the columns' width and nsp.
void UCOLLBLR(OutputUnit& kout, int nc1, int nc2, int nsp, int ncpl, int ndig, const std::vector<std::string>& names);

}  // namespace tal
