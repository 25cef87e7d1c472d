#include "tools/diagnostics/influence.hpp"

namespace diag {

const char* kind_name(ResidualKind k) {
  switch (k) {
    case ResidualKind::Head: return "head";
    case ResidualKind::Other: return "other";
    case ResidualKind::Prior: return "prior";
    case ResidualKind::PriorFull: return "prior-full";
  }
  return "";
}

Cutoffs cutoffs_for(int, int) { return {}; }
std::vector<CutoffRule> cutoff_rules(const Cutoffs&) { return {}; }
Flags flags(const ResidualInfluence&, const Cutoffs&) { return {}; }
Influence compute_influence(const quelt::Header&, const quelt::Arrays&) { return {}; }
Influence compute_influence(const std::string&) { return {}; }
std::vector<size_t> largest_cook(const Influence&, size_t) { return {}; }

}  // namespace diag
