#pragma once
// The three outputs of a comparison, written from one Comparison: the page
// (self-contained HTML, inline styles and SVG pictures, no script), the table
// (RFC 4180 CSV, full precision) and the JSON document. Every number the page
// shows stands in an element whose id names it, with its full precision in
// data-value; the JSON holds the same doubles.

#include <string>

#include <nlohmann/json.hpp>

#include "tools/compare/comparison.hpp"

namespace compare {

// A number at full precision: the shortest text that reads back as the same
// double; "" when undefined.
std::string full(const std::optional<double>& v);

std::string compare_csv(const Comparison& c);
nlohmann::json compare_json(const Comparison& c, const std::string& version);
std::string compare_page(const Comparison& c, const std::string& version);

// The pictures: the weights under each criterion, and each averaged
// prediction with every run's interval (SVG documents).
std::string weights_picture(const Comparison& c);
std::string prediction_picture(const Comparison& c, const Averaged& a);

}  // namespace compare
