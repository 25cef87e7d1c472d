// The pieces of the criteria on small cases worked by hand.

#include "tools/compare/criteria.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace compare {
namespace {

TEST(LogAbsDet, OfAMatrixThatNeedsAnExchangeOfRows) {
  // [[0, 2], [3, 1]] by columns: det = -6.
  const std::optional<double> d = log_abs_det({0, 3, 2, 1}, 2);
  ASSERT_TRUE(d);
  EXPECT_NEAR(*d, std::log(6.0), 1e-15);
}

TEST(LogAbsDet, OfASingularMatrixIsEmpty) {
  EXPECT_FALSE(log_abs_det({1, 2, 2, 4}, 2));
  EXPECT_FALSE(log_abs_det({0}, 1));
}

TEST(Weights, AreOneForTheBestAndFallByExpOfMinusHalfDelta) {
  // Values 10, 12, undefined, 10 + 2 ln 3: Delta 0, 2, -, 2 ln 3;
  // exp(-Delta/2) = 1, 1/e, -, 1/3.
  const Weights w = weights_of({10.0, 12.0, std::nullopt, 10.0 + 2 * std::log(3.0)});
  const double sum = 1 + std::exp(-1.0) + 1.0 / 3;
  ASSERT_TRUE(w.delta[0] && w.delta[1] && w.delta[3]);
  EXPECT_EQ(*w.delta[0], 0.0);
  EXPECT_NEAR(*w.delta[1], 2.0, 1e-14);
  EXPECT_FALSE(w.delta[2]);
  EXPECT_FALSE(w.weight[2]);
  EXPECT_NEAR(*w.weight[0], 1 / sum, 1e-15);
  EXPECT_NEAR(*w.weight[1], std::exp(-1.0) / sum, 1e-15);
  EXPECT_NEAR(*w.weight[3], 1.0 / 3 / sum, 1e-15);
}

TEST(Weights, OfNoDefinedValueAreAllEmpty) {
  const Weights w = weights_of({std::nullopt, std::nullopt});
  EXPECT_FALSE(w.weight[0] || w.weight[1]);
}

// A run of NH heads with weights W and weighted residuals E, one parameter
// whose weighted sensitivities are X W.
Residuals heads(const std::vector<float>& w, const std::vector<float>& e, const std::vector<float>& x) {
  Residuals r;
  r.h.NPAR = 1;
  r.h.NOBS = r.h.NH = static_cast<int>(w.size());
  r.a.npar = 1;
  r.a.nobs = r.a.nh = r.a.ndat = static_cast<int>(w.size());
  r.a.W = w;
  r.a.E = e;
  r.a.X = x;
  for (size_t i = 0; i < w.size(); ++i) r.a.DID.push_back("H" + std::to_string(i));
  return r;
}

TEST(Criteria, OfThreeHeadsWorkedByHand) {
  // n = 3, p = 1, k = 2; SSWR = 1 + 4 + 4 = 9, s2 = 3; ln det omega =
  // ln(1 * 4 * 16); X' omega X = 1 + 4 + 16 = 21 (X = 1 each), over s2: 7.
  const Criteria c = criteria_of(heads({1, 2, 4}, {1, -2, 2}, {1, 1, 1}), false);
  const double lnL = -1.5 * (std::log(2 * M_PI) + std::log(3.0) + 1) + 0.5 * std::log(64.0);
  EXPECT_NEAR(c.lnL, lnL, 1e-12);
  EXPECT_NEAR(*c[Criterion::AIC], -2 * lnL + 4, 1e-12);
  EXPECT_NEAR(*c[Criterion::BIC], -2 * lnL + 2 * std::log(3.0), 1e-12);
  EXPECT_NEAR(*c[Criterion::KIC], -2 * lnL - std::log(2 * M_PI) + std::log(7.0), 1e-12);
  // n = 3 is not above k + 1 = 3: no AICc, and the reason.
  EXPECT_FALSE(c[Criterion::AICc]);
  EXPECT_NE(c.AICc_note.find("n = 3"), std::string::npos) << c.AICc_note;
}

TEST(Criteria, WithAZeroWeightOrNoMisfitAreUndefined) {
  const Criteria zero = criteria_of(heads({1, 0, 4, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}), false);
  EXPECT_FALSE(zero[Criterion::AIC]);
  EXPECT_NE(zero.undefined.find("singular"), std::string::npos);
  const Criteria exact = criteria_of(heads({1, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}), false);
  EXPECT_FALSE(exact[Criterion::AIC]);
  EXPECT_NE(exact.undefined.find("zero"), std::string::npos);
}

TEST(Criteria, OfAParameterTheObservationsDoNotDetermineHaveNoKIC) {
  const Criteria c = criteria_of(heads({1, 1, 1, 1}, {1, -1, 1, 2}, {0, 0, 0, 0}), false);
  EXPECT_TRUE(c[Criterion::AICc]);
  EXPECT_FALSE(c[Criterion::KIC]);
  EXPECT_NE(c.KIC_note.find("singular"), std::string::npos);
}

}  // namespace
}  // namespace compare
