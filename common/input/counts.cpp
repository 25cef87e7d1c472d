/*
 * Stops the run when a header count or the parameter number of a prior equation could put an index
 * outside an array. check_regression_counts begins with check_not_negative, so its own comparisons
 * see no negative value; check_prior_parameter_numbers takes NPAR as given, so NPAR has to be
 * checked before it.
 */
#include "common/input/counts.hpp"

#include "common/runtime/startup.hpp"

namespace tal {

void check_not_negative(OutputUnit& report, std::initializer_list<Count> counts, const std::string& where) {
  for (const Count& c : counts)
    if (c.value < 0)
      reject(report, " ERROR: NEGATIVE COUNT " + std::string(c.name) + " = " + std::to_string(c.value) + where);
}

void check_regression_counts(OutputUnit& report, std::int32_t NPAR, std::int32_t NOBS, std::int32_t NQT,
                             std::int32_t NPRI, std::int32_t NPRF, const std::string& where) {
  check_not_negative(report, {{"NPAR", NPAR}, {"NOBS", NOBS}, {"NQT", NQT}, {"NPRI", NPRI}, {"NPRF", NPRF}}, where);
  if (NPAR < 1)
    reject(report, " ERROR: NUMBER OF ESTIMATED PARAMETERS NPAR = " + std::to_string(NPAR) + where + " IS LESS THAN 1");
  // Equality passes: NQT = 5 with NOBS = 5 is accepted, NQT = 6 is not.
  if (NQT > NOBS)
    reject(report, " ERROR: NQT = " + std::to_string(NQT) + where + " IS GREATER THAN NOBS = " + std::to_string(NOBS));
}

void check_prior_parameter_numbers(OutputUnit& report, std::span<const std::int32_t> NIPR, int NPAR,
                                   const std::string& where) {
  // An empty list passes.
  for (size_t k = 0; k < NIPR.size(); ++k)
    if (NIPR[k] < 1 || NIPR[k] > NPAR)
      reject(report, " ERROR: PARAMETER NUMBER " + std::to_string(NIPR[k]) + " OF PRIOR EQUATION " +
                         std::to_string(k + 1) + " WITH FULL WEIGHT MATRIX" + where +
                         " IS OUTSIDE 1 TO NPAR = " + std::to_string(NPAR));
}

}  // namespace tal
