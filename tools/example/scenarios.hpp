#pragma once
// The cases of the example gallery, each a small change of the calibration:
// observation errors larger than the weights assume (VARC and with it the
// confidence region grow, the model's curvature stays, so the run is far
// more nonlinear on its region) and gross errors in a few heads (outliers).

#include "tools/example/calibration.hpp"

namespace example {

// After the observations are drawn: the errors of the observations (heads
// and flows) and their true covariance multiplied by Settings::error_scale
// and its square; the weights stay as they are.
void scale_errors(Run& r);

// After the observations are drawn: Settings::outliers heads, spread over
// the wells (the k-th at well k nh / (outliers + 1)), get a gross error of
// Settings::outlier_size standard deviations, the sign alternating from +.
void add_gross_errors(Run& r);

}  // namespace example
