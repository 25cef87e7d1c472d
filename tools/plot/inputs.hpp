#pragma once
// What the pictures show, read from the files of a residual analysis:
// the weighted residuals of OUTNAM._ws (as many as the header record of
// OUTNAM._rs counts), the ranked columns of the plot-data file OUTNAM._md,
// and the correlation lines of the report OUTNAM.#nr.
//
// The real fields of OUTNAM._md and OUTNAM.#nr are the programs' own
// writing: besides numbers they may hold NaN, Inf or -Inf (a value that could
// not be computed), or a field of asterisks (a value too wide for its field).
// Those read as non-finite values, which the pictures leave out and count.

#include <cstdint>
#include <string>
#include <vector>

#include "common/input/line_reader.hpp"
#include "quelt/datasets.hpp"

namespace plot {

// The text without its leading and trailing blanks.
std::string trim(const std::string& s);

// Number of weighted residuals, NOBS + NPRI + NPRF, from the header record
// of OUTNAM._rs (0 when the counts add up to less).
std::int64_t residual_count(const quelt::Header& h);

struct Residual {
  float f = 0;  // weighted simulated value
  float e = 0;  // weighted residual
  std::int32_t symbol = 0;
  std::string name;  // 12 characters, blank padded
};

// Record W1 of OUTNAM._ws, `ndat` lines, read as the residual analysis reads it.
std::vector<Residual> read_residuals(tal::LineReader& ws, std::int64_t ndat);

struct Ranked {
  float e = 0;      // ordered weighted residual
  float dm = 0;     // mean ordered simulated residual
  float dv = 0;     // its standard deviation
  float dv2 = 0;    // two standard deviations
  float frq = 0;    // plotting position, percent
  float score = 0;  // normal score of the plotting position
  std::string name;
  std::int32_t symbol = 0;
};

// OUTNAM._md: nothing when the file is empty (no simulated sets), otherwise
// the heading line and `ndat` ranked lines.
std::vector<Ranked> read_plot_data(tal::LineReader& md, std::int64_t ndat);

struct Correlation {
  bool found = false;
  // The values as the report shows them, and as numbers.
  std::string ced_text, prob_text, cl95_text;
  float ced = 0, prob = 0, cl95 = 0;
};

// The lines CED, PROB and CL95 of the report; `found` only when all three are there.
Correlation read_correlation(tal::LineReader& nr);

// A real field as the programs write it (see above); false when it is
// neither a number nor one of the non-finite spellings.
bool convert_written_real(const std::string& field, int d, float& out, std::string& why);

}  // namespace plot
