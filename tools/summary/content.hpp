#pragma once
// Whether a report belongs to the data sets beside it, by content: the
// tables that the program echoes from its data sets are written again from
// the data sets, with the program's own routines, and compared with the
// report's lines as text. The counts alone (see reports.hpp) do not tell a
// changed value.

#include <string>

#include "common/input/line_reader.hpp"
#include "common/runtime/output_units.hpp"
#include "drumel/datasets.hpp"
#include "quelt/datasets.hpp"
#include "tools/summary/reports.hpp"

namespace summary {

// Empty when every line of `expected` (the echoed tables, blocks of lines
// between blank lines) stands in the report in the same order; otherwise
// the first difference: the report's file and line, the two texts.
std::string content_difference(const ReportLines& rep, const std::string& expected, const std::string& data_sets);

// The tables of OUTNAM.#nr that come from the data sets: the header values;
// `read_echo`, the tables that quelt2-2k echoes while it reads (covariance
// matrix, head weights, full weight matrix, sensitivities); and the ordered
// weighted residuals, from the arrays as quelt2-2k holds them after its
// weighting.
std::string residual_tables(const quelt::Header& h, const std::string& read_echo, const quelt::Arrays& weighted);

// The tables of OUTNAM.#cf that drumel-2k echoes from OUTNAM._cf after
// the groups that drumel::read_groups reads (`cf` left after them): the
// interval weights and sensitivities again, each interval's heading, and,
// for prediction intervals with the error covariance, the true prediction
// moments that drumel-2k reads with each interval (the covariance rows before
// them are read to reach them, then dropped). Nothing without intervals.
void correction_interval_tables(tal::LineReader& cf, tal::OutputUnit& echo, const drumel::Header& h,
                                drumel::DataSet& s);

}  // namespace summary
