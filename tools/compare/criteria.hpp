#pragma once
/*
 * Information criteria of a model run, and the weights of alternative runs.
 *
 * Over the n weighted residuals counted (the observations; with the prior
 * equations as data, those too), with p = NPAR, k = p + 1 (the error variance
 * counts as a parameter), SSWR their sum of squares, s2 = SSWR / n, omega the
 * full weight matrix of the rows counted (diag(W^2) for heads and WQ' WQ for
 * the other observations, WQ the weight factor matrix that multiplies them
 * once; likewise WP and WTPS for the prior equations) and X the sensitivities:
 *
 *   ln L = -(n/2) (ln(2 pi) + ln s2 + 1) + (1/2) ln det(omega)
 *   AIC  = -2 ln L + 2k                          (Akaike 1974)
 *   AICc = AIC + 2k(k+1) / (n - k - 1)           (Hurvich and Tsai 1989; n > k + 1)
 *   BIC  = -2 ln L + k ln n                      (Schwarz 1978)
 *   KIC  = -2 ln L - p ln(2 pi) + ln det(X' omega X / s2)
 *                                                (Kashyap 1982; Ye, Meyer and Neuman 2008)
 *
 * ln L is the maximum over the error variance of the normal log-likelihood
 * of the residuals with covariance s2 omega^-1. X' omega X is formed from the
 * weighted sensitivities of the rows counted, so prior information enters
 * KIC only as prior equations in the likelihood.
 *
 * For each criterion over a set of runs: Delta_i = C_i - min_j C_j and the
 * weights w_i = exp(-Delta_i/2) / sum_j exp(-Delta_j/2) (Burnham and
 * Anderson 2002), over the runs whose criterion is defined.
 */

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "tools/compare/runs.hpp"

namespace compare {

enum class Criterion { AIC, AICc, BIC, KIC };
inline constexpr std::array<Criterion, 4> kCriteria{Criterion::AIC, Criterion::AICc, Criterion::BIC, Criterion::KIC};
const char* criterion_name(Criterion c);
std::optional<Criterion> criterion_named(const std::string& s);

struct Criteria {
  int n = 0, p = 0, k = 0;
  double SSWR = 0, s2 = 0, lndet_omega = 0, lndet_fisher = 0, lnL = 0;
  // Undefined values are empty, with the reason.
  std::array<std::optional<double>, 4> value;  // by Criterion
  std::string undefined;                       // why ln L (and so all) is undefined
  std::string AICc_note, KIC_note;             // why AICc or KIC is undefined
  const std::optional<double>& operator[](Criterion c) const { return value[static_cast<int>(c)]; }
};

// The criteria of a run from its residual data sets; `with_prior` counts the
// prior equations as data.
Criteria criteria_of(const Residuals& r, bool with_prior);

// ln |det A| of a square matrix by columns, by elimination with partial
// pivoting; empty when A is singular.
std::optional<double> log_abs_det(std::vector<double> a, int n);

// Delta and the weights of a set of values (empty where undefined).
struct Weights {
  std::vector<std::optional<double>> delta, weight;
};
Weights weights_of(const std::vector<std::optional<double>>& values);

}  // namespace compare
