#include "tools/compare/glance.hpp"

namespace compare {

// Until the summary's assessment is linked, the analyses are not judged.
Glance glance_of(const std::string&, std::string&) {
  Glance g;
  g.analyses = nlohmann::json::object();
  g.verdicts = nlohmann::json::object();
  return g;
}

}  // namespace compare
