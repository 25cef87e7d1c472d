#pragma once
// The blocks of the nonlinearity report OUTNAM.#be, each written as soon as
// its data are known.

#include <string_view>

#include "common/report/layout.hpp"
#include "common/runtime/output_units.hpp"
#include "vinta/datasets.hpp"

namespace vinta {

const tal::Layout& title_layout();  // T

void write_counts(tal::OutputUnit& report, const Header& h, int nsamp);  // H
void write_optimum_parameters(tal::OutputUnit& report, const Regression& r);  // P1
void write_optimum_values(tal::OutputUnit& report, const Regression& r);      // P2
void write_observed_values(tal::OutputUnit& report, const Regression& r);     // P3
void write_head_weights_heading(tal::OutputUnit& report);                     // P4 heading
void write_head_weights(tal::OutputUnit& report, const Regression& r);        // P4 table
void write_full_weights(tal::OutputUnit& report, const Regression& r);        // P5
void write_sensitivities(tal::OutputUnit& report, const Regression& r);       // P6
void write_prior_equation(tal::OutputUnit& report, const Regression& r, int k);  // P7, k from 0
void write_full_weight_prior_heading(tal::OutputUnit& report);                // P8a
void write_prior_parameters(tal::OutputUnit& report, const Regression& r);    // P8b
void write_prior_weights(tal::OutputUnit& report, const Regression& r);       // P8c
void write_log_flags(tal::OutputUnit& report, const Regression& r);           // P9
void write_sample_parameters(tal::OutputUnit& report, const Regression& r, const Sample& s, int k);  // S1
// S2: F, the simulated values as read.
void write_sample_values(tal::OutputUnit& report, const Regression& r, const std::vector<float>& F, int k);
void write_region_results(tal::OutputUnit& report, float bnt, float bni);     // R
void write_region_samples_end(tal::OutputUnit& report);                       // E2
void write_interval_heading(tal::OutputUnit& report, int ityp);               // I0
void write_interval_counts(tal::OutputUnit& report, const IntervalHeader& h);  // I1
void write_interval_values(tal::OutputUnit& report, const Intervals& v);      // I2
void write_interval_weights(tal::OutputUnit& report, const Intervals& v);     // I3
void write_interval_sensitivities(tal::OutputUnit& report, const Intervals& v, const Regression& r);  // I4
void write_correction_factors(tal::OutputUnit& report, const Intervals& v);   // I5
void write_interval_number(tal::OutputUnit& report, int i);                   // I6
void write_predicted_value(tal::OutputUnit& report, float gp);                // S3

// M1 to M4.
struct IntervalMeasures {
  std::vector<float> SQCI, SQF0, SQG0, SQCIB, SQCIMX;
};
void write_interval_measures(tal::OutputUnit& report, const Intervals& v, const IntervalMeasures& m);
void write_interval_samples_end(tal::OutputUnit& report);                     // E4

}  // namespace vinta
