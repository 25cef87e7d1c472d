#pragma once
// The blocks of the residual-analysis report OUTNAM.#nr and the plot-data
// file OUTNAM._md, each written as soon as its data are known.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/report/layout.hpp"
#include "common/runtime/output_units.hpp"
#include "quelt/datasets.hpp"

namespace quelt {

class HatColumns;

void write_residual_file_name(tal::OutputUnit& report, const std::string& name);  // block 2
void write_header(tal::OutputUnit& report, const Header& h);                      // block 3
void write_covariance(tal::OutputUnit& report, const Arrays& a);                  // block 4
void write_head_weights(tal::OutputUnit& report, const Arrays& a);                // block 5
void write_full_weights(tal::OutputUnit& report, const Arrays& a);                // block 6
void write_sensitivities(tal::OutputUnit& report, const Arrays& a);               // block 7

struct Statistics {
  float EM = 0, SSQ = 0, SLP = 0, QINT = 0;
};
void write_statistics(tal::OutputUnit& report, const Statistics& s);     // block 8
void write_ordered_residuals(tal::OutputUnit& report, const Arrays& a);  // block 9

// Blocks 10 and 11: one simulated set in reading order, then ordered.
void write_simulated_set(tal::OutputUnit& report, std::int32_t kset, const Arrays& a, std::span<const float> d);
void write_ordered_set(tal::OutputUnit& report, const Arrays& a, std::span<const float> d);
void write_moments(tal::OutputUnit& report, const Arrays& a);  // blocks 12, 13

struct Correlation {
  float CED = 0, PROB = 0, CL99 = 0, CL95 = 0, CL90 = 0;
  std::vector<float> CE;  // the squared correlations of the sets, ascending
};
void write_correlation(tal::OutputUnit& report, const Correlation& c);  // block 14
// Block 15, from R or, when R is not held, from the columns formed by `hat`.
void write_identity_minus_hat(tal::OutputUnit& report, const Arrays& a, const HatColumns* hat = nullptr);

void write_plot_data(tal::OutputUnit& plot, const Arrays& a);
// OUTNAM._ce: the sorted squared correlations CE of the simulated sets, one a
// line, with the digits that give back the single-precision value.
void write_correlations(tal::OutputUnit& ce, const Correlation& c);

inline constexpr const char* kVersion = "1.0.0 25/06/2003";

// The title block, on the console and at the top of the report; its one
// value is the version field.
const tal::Layout& title_layout();

}  // namespace quelt
