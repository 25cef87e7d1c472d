// The groups' part of the summary page from influence statistics made by
// hand: every group a row with its values, a group that moves the estimates
// more than any single residual said in words, the Cook's distance read
// against F(p, n - p) by the finite series of the incomplete beta function.

#include "tools/summary/groups_section.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/support/closed_forms.hpp"

namespace {

using taltest::f_cdf_even_d2;

// The element with the id, from its start tag to its end tag.
std::string element(const std::string& html, const std::string& id) {
  const size_t at = html.find("id=\"" + id + "\"");
  if (at == std::string::npos) return {};
  const size_t start = html.rfind('<', at);
  const std::string tag = html.substr(start + 1, html.find_first_of(" >", start) - start - 1);
  const size_t end = html.find("</" + tag + ">", at);
  return html.substr(start, end - start);
}

diag::Influence example() {
  diag::Influence inf;
  inf.n = 39;
  inf.p = 5;
  inf.varc = 1;
  for (int i = 0; i < 3; ++i) {
    diag::ResidualInfluence r;
    r.number = i + 1;
    r.name = "H" + std::to_string(i + 1);
    r.cook = 0.1 * (i + 1);
    r.leverage = 0.2;
    inf.rows.push_back(r);
  }
  diag::GroupInfluence blocks;
  blocks.name = "other observations";
  blocks.members = {1, 2};
  blocks.cook = 2.4;
  blocks.leverage_sum = 0.9;
  blocks.f = 0.4;
  blocks.df1 = 2;
  blocks.df2 = 32;
  blocks.p_value = 0.67;
  diag::GroupInfluence lost;
  lost.name = "prior equations, full weight matrix";
  lost.members = {0};
  lost.note = "deleting the group loses 1 dimension of the fit";
  inf.groups = {blocks, lost};
  diag::Expectation e;
  e.rule = "leverage h above 2p/n";
  e.found = 1;
  e.reading = "none: the leverages depend on the design alone, never on chance";
  diag::Expectation t;
  t.rule = "|r| or |t| above 2";
  t.found = 9;
  t.expected = 1.5;
  inf.expected = {e, t};
  return inf;
}

TEST(GroupsSection, EveryGroupIsARowAndTheLargestIsSaid) {
  const diag::Influence inf = example();
  const std::string html = summary::groups_section(inf);
  EXPECT_NE(element(html, "influence-group-1-name").find("other observations"), std::string::npos);
  EXPECT_NE(element(html, "influence-group-1-members").find(">2"), std::string::npos);
  const std::string cook = element(html, "influence-group-1-cook");
  EXPECT_NE(cook.find("data-value=\"2.4\""), std::string::npos) << cook;
  EXPECT_NE(cook.find("beyond"), std::string::npos) << cook;  // beyond the median of F(5, 34)
  const double pc = 100 * f_cdf_even_d2(2.4, 5, 34);
  const std::string shown = element(html, "influence-group-1-cook-percentile");
  const size_t v = shown.find("data-value=\"");
  ASSERT_NE(v, std::string::npos) << shown;
  EXPECT_NEAR(std::stod(shown.substr(v + 12)), pc, 1e-9 * pc);
  EXPECT_NE(element(html, "influence-group-1-df").find("2, 32"), std::string::npos);
  // The group without a Cook's distance says why.
  EXPECT_NE(element(html, "influence-group-2-cook").find("undefined"), std::string::npos);
  EXPECT_NE(element(html, "influence-group-2-note").find("loses 1 dimension"), std::string::npos);
  // 2.4 against the largest single residual, 0.3 of H3: eight times.
  const std::string said = element(html, "influence-groups-largest");
  EXPECT_NE(said.find("verdict bad"), std::string::npos) << said;
  EXPECT_NE(said.find("other observations"), std::string::npos) << said;
  EXPECT_NE(said.find(" 8 times"), std::string::npos) << said;
  EXPECT_NE(said.find("H3"), std::string::npos) << said;
  // The table read as a whole.
  EXPECT_NE(element(html, "influence-expected-1-expected").find("none"), std::string::npos);
  EXPECT_NE(element(html, "influence-expected-2-found").find("beyond"), std::string::npos);  // 9 against 1.5
  for (const char* bad : {">nan<", ">NaN<", ">inf<", ">Inf<", "\"nan\"", "\"inf\""})
    EXPECT_EQ(html.find(bad), std::string::npos) << bad;
}

TEST(GroupsSection, NoGroupAboveTheSingleRowsSaysNothingMore) {
  diag::Influence inf = example();
  inf.groups[0].cook = 0.2;
  const std::string html = summary::groups_section(inf);
  EXPECT_EQ(element(html, "influence-groups-largest"), "");
  EXPECT_EQ(element(html, "influence-group-1-cook").find("beyond"), std::string::npos);
}

}  // namespace
