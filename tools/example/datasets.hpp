#pragma once
// Writes the files of a calibrated example run: the NAME and OBS files and
// the data sets of the residual analysis (._ws, ._rs), of the nonlinearity
// measures (._b1 to ._b4) and of the correction factors (._cf).

#include <filesystem>

#include "tools/example/calibration.hpp"

namespace example {

void write_run(const Run& r, const std::filesystem::path& dir);

}  // namespace example
