#include "tools/diagnostics/influence.hpp"

namespace diag {

std::string svg_file_name(const std::string&) { return {}; }
std::string influence_svg(const Influence&) { return {}; }
void write_influence_svg(const Influence&, const std::string&) {}

}  // namespace diag
