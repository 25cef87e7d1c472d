#pragma once
// The summary's assessment of a run's three analyses, reduced to what the
// comparison shows side by side.

#include <string>

#include "tools/compare/runs.hpp"

namespace compare {

// Assesses the run under the output prefix OUTNAM as talvern-summary does,
// writing nothing; never throws for bad input (a failed read or a rejected
// data set makes every analysis "failed", with the reason). Console lines
// of the readers go to `messages`.
Glance glance_of(const std::string& outnam, std::string& messages);

}  // namespace compare
