#pragma once
// The blocks of the correction-factor report OUTNAM.#cf, each written as soon
// as its data are read or computed.

#include <span>
#include <string_view>

#include "common/report/layout.hpp"
#include "common/runtime/output_units.hpp"
#include "drumel/datasets.hpp"

namespace drumel {

inline constexpr const char* kVersion = "1.0.0 31/10/2003";

// The title block, on the console and at the top of the report; its one
// value is the version field.
const tal::Layout& title_layout();

// Block H: the counts, the error variance, EC with the note of its reset
// (empty when it was not reset) and the transform switch.
void write_header(tal::OutputUnit& report, const Header& h, int nh, std::string_view ec_note);

void write_weights_heading(tal::OutputUnit& report);                    // P1
void write_head_weights(tal::OutputUnit& report, const DataSet& s);     // P2
void write_full_weights(tal::OutputUnit& report, const DataSet& s);     // P3
void write_sensitivities(tal::OutputUnit& report, const DataSet& s);    // P4
void write_prior(tal::OutputUnit& report, const DataSet& s, int i);     // P5, i 0-based
void write_prior_parameters(tal::OutputUnit& report, const DataSet& s);  // P6
void write_prior_weights(tal::OutputUnit& report, const DataSet& s);    // P7
void write_interval_weights(tal::OutputUnit& report, const DataSet& s);  // P8, I2
void write_interval_sensitivities(tal::OutputUnit& report, const DataSet& s);  // P9, I3

struct RegionFactors {
  float A = 0, B = 0, C = 0, FAC = 0, CR = 0;
  float DFB = 0, FACB = 0, CRB = 0;
};
void write_region_heading(tal::OutputUnit& report);                     // R0
void write_region_exact(tal::OutputUnit& report, const RegionFactors& f);   // R1
void write_region_bounds(tal::OutputUnit& report, const RegionFactors& f);  // R2

void write_interval_section(tal::OutputUnit& report, const DataSet& s);  // I0 to I3
void write_interval_heading(tal::OutputUnit& report, const DataSet& s, int j);  // I4, j 1-based
void write_prediction_moments(tal::OutputUnit& report, const DataSet& s, float VP,
                              std::span<const float> CP);               // I5, I6

struct IntervalFactors {
  bool prediction = false;
  float XI = 0, CORR = 0;  // CORR: CC or CPF
  float VE = 0, XIPB = 0, XINB = 0, BOUND = 0;  // VE scaled by VARC; BOUND: CCB or CPB
};
void write_interval_exact(tal::OutputUnit& report, const IntervalFactors& f);   // I7
void write_interval_bounds(tal::OutputUnit& report, const IntervalFactors& f);  // I8

}  // namespace drumel
