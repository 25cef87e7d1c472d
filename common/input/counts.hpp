#pragma once
// The checks of the counts in a data set's header and of the parameter
// numbers of the prior equations with a full weight matrix: values that
// would put indices outside the arrays. Each stops the run through reject
// (the message in the report and on standard error, status 1). The message
// names the value, then the place (`where`, for example " IN FILE x._rs"),
// then what is wrong with it.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "common/runtime/output_units.hpp"

namespace tal {

struct Count {
  std::string_view name;  // "NPAR", "NOBS", ...
  std::int32_t value;
};

// Stops at the first negative count: " ERROR: NEGATIVE COUNT NAME = n" + where.
void check_not_negative(OutputUnit& report, std::initializer_list<Count> counts, const std::string& where);

// The counts of a regression: none negative, at least one estimated
// parameter, and no more observations with a full weight matrix (NQT) than
// observations (NOBS).
void check_regression_counts(OutputUnit& report, std::int32_t NPAR, std::int32_t NOBS, std::int32_t NQT,
                             std::int32_t NPRI, std::int32_t NPRF, const std::string& where);

// Every parameter number of the prior equations with a full weight matrix
// lies between 1 and NPAR.
void check_prior_parameter_numbers(OutputUnit& report, std::span<const std::int32_t> NIPR, int NPAR,
                                   const std::string& where);

}  // namespace tal
