#pragma once
// The two pictures of a residual analysis, as SVG documents:
// the normal probability plot (ordered weighted residuals against the normal
// scores of their plotting positions, over the mean ordered simulated
// residuals and the band of two standard deviations around them), and the
// weighted residuals against the weighted simulated values.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/plot/inputs.hpp"

namespace plot {

struct Picture {
  std::string svg;
  long left_out = 0;  // non-finite values not drawn
};

struct ProbabilityInput {
  const std::vector<Ranked>& ranked;
  const Correlation& correlation;
  std::int32_t nsets = 0;
  std::string report_name;  // OUTNAM.#nr, named when the correlation is missing
};
Picture probability_picture(const ProbabilityInput& in);

// The picture that stands in for the probability plot when the plot-data
// file holds nothing: the reason, in words.
Picture message_picture(const std::string& title, const std::string& message);

// Names of the `labelled` largest residuals in absolute value are written beside them.
Picture residual_picture(const std::vector<Residual>& residuals, const std::string& ws_name, int labelled = 5);

}  // namespace plot
