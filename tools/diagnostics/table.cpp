#include "tools/diagnostics/influence.hpp"

namespace diag {

std::string csv_file_name(const std::string&) { return {}; }
std::string influence_csv(const Influence&) { return {}; }
void write_influence_csv(const Influence&, const std::string&) {}

}  // namespace diag
