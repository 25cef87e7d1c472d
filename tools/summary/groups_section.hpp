#pragma once
// The part of the summary page on the influence statistics read as a whole:
// the groups of observations deleted together (each full weight block, whose
// joint influence no single row shows) and the numbers of rows beyond each
// cut-off, found and expected if the model is right.

#include <string>

#include "tools/diagnostics/influence.hpp"

namespace summary {

// HTML of the part, to follow the table of the single residuals; empty when
// the influence has neither groups nor rows.
std::string groups_section(const diag::Influence& inf);

}  // namespace summary
