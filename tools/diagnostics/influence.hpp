#pragma once
/*
 * The influence of each weighted residual on the regression of a
 * residual analysis, from the arrays that quelt2-2k reads and weights
 * (OUTNAM._rs, OUTNAM._ws), without refits and without the hat matrix.
 *
 * With n = NDAT, p = NPAR, s^2 = VARC, x_i the weighted sensitivities of
 * residual i, e_i its weighted residual and C = COV / VARC the inverse of the
 * weighted normal matrix, in double precision:
 *
 *   h_i        = x_i' C x_i                                  leverage
 *   r_i        = e_i / (s sqrt(1 - h_i))                     internally studentized
 *   s_(i)^2    = ((n - p) s^2 - e_i^2 / (1 - h_i)) / (n - p - 1)
 *   t_i        = e_i / (s_(i) sqrt(1 - h_i))                 externally studentized
 *   D_i        = r_i^2 h_i / (p (1 - h_i))                   Cook's distance
 *   DFFITS_i   = t_i sqrt(h_i / (1 - h_i))
 *   DFBETAS_ij = (C x_i)_j e_i / ((1 - h_i) s_(i) sqrt(C_jj))
 *   COVRATIO_i = (s_(i)^2 / s^2)^p / (1 - h_i)
 *   Bonferroni = min(1, n P(|T| >= |t_i|)), T Student's t with n - p - 1 degrees of freedom
 *
 * The rows of a full weight block (the other observations, weighted by
 * WQ, and the prior equations with a full weight matrix, weighted by the
 * transpose of WTPS) are not deleted as weighted rows, which mix several
 * observations and change with the square root chosen: each observation is
 * deleted from the correlated regression, the others of its block keeping
 * their covariance. With T the block's weight factor (weighted rows = T times
 * the raw rows, weight matrix Omega = T'T) and w_i = T e_i, the deletion of
 * observation i is the fit with a mean shift of it, so that with
 *
 *   g_i = X_w' w_i = (Omega Z)_i',  a_i = w_i' e = (Omega e_raw)_i,  omega_ii = w_i' w_i
 *
 * every statistic above holds with x_i = g_i / sqrt(omega_ii) and
 * e_i = a_i / sqrt(omega_ii) (the conditional residual of the observation
 * given the others of its block, scaled by its conditional weight), except
 * the leverage, which is the effect of the observation on its own fitted
 * value, the diagonal element z_i' C g_i of Z C Z' Omega (z_i the raw row,
 * from T^-1 X_w). The conditional leverage g_i' C g_i / omega_ii is its own
 * column. All these depend on Omega alone, not on the root. Independent rows
 * are the case omega_ii = 1, w_i the unit vector, and nothing changes.
 *
 * Groups (each full block, and groups of names) are deleted the same way,
 * through one mean shift per member: with W the members' w_i,
 * K = W'W - W'X_w C X_w'W and a = W'e, the shifts are K^-1 a, the change of
 * the estimates C X_w' W K^-1 a, the group's Cook's distance
 * a' K^-1 W'X_w C X_w'W K^-1 a / (p s^2), and the F test of the shifts
 * (a' K^+ a / df1) / ((SSR - a' K^+ a) / df2) with df1 the rank of K (the
 * members less the rank lost when the group is deleted) and
 * df2 = n - p - df1.
 *
 * Cost: one pass, O(n p^2), and per full block of q rows O(q^3 + q^2 p)
 * once; never the n x n hat matrix.
 *
 * A statistic that is undefined for a residual is empty (std::nullopt) and
 * the residual's note says why: a residual fitted exactly (h_i = 1 within
 * 1e-6, the precision of single-precision sensitivities), no
 * degrees of freedom left without it (n - p - 1 < 1), VARC not positive, a
 * leave-one-out variance that is not positive.
 */

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/runtime/output_units.hpp"
#include "quelt/datasets.hpp"

namespace diag {

enum class ResidualKind { Head, Other, Prior, PriorFull };

// "head", "other", "prior", "prior-full": as written in the table file.
const char* kind_name(ResidualKind k);

struct ResidualInfluence {
  int number = 0;    // 1 to NDAT, in reading order
  std::string name;  // observation or prior name, without its leading and trailing blanks
  std::int32_t symbol = 0;
  ResidualKind kind = ResidualKind::Head;
  double residual = 0;  // weighted residual e_i

  bool in_block = false;                       // deleted from its full weight block rather than as a weighted row
  std::optional<double> leverage;              // h_i, the effect on its own fitted value
  std::optional<double> conditional_leverage;  // g_i' C g_i / omega_ii (h_i for an independent row)
  std::optional<double> studentized;           // r_i, internally studentized
  std::optional<double> loo_variance;          // s_(i)^2
  std::optional<double> rstudent;              // t_i, externally studentized
  std::optional<double> cook;                  // D_i
  std::optional<double> cook_percentile;       // 100 P(F <= D_i), F with p and n - p degrees of freedom
  std::optional<double> dffits;
  std::optional<double> covratio;
  std::optional<double> bonferroni;            // Bonferroni p-value of t_i
  std::vector<std::optional<double>> dfbetas;  // one per parameter, in parameter order

  std::string note;  // why values are empty; empty when all are defined

  // max over j of |DFBETAS_ij / t_i|, for the number of rows expected beyond
  // the DFBETAS cut-off; not written.
  std::optional<double> dfbetas_per_t;
};

// The deletion of a group of observations from the correlated fit.
struct GroupInfluence {
  std::string name;                    // "other observations", ... or the names as given
  std::vector<size_t> members;         // indices into Influence::rows
  std::optional<double> leverage_sum;  // sum of the members' leverages h_i
  std::optional<double> cook;          // the group's Cook's distance
  std::optional<double> f;             // F of the mean shift of the group
  std::optional<int> df1, df2;
  std::optional<double> p_value;
  std::string note;
};

// The number of rows expected beyond a cut-off if the model and its
// weights are right (normal errors), beside the number found.
struct Expectation {
  std::string rule;                // as in cutoff_rules
  long found = 0;                  // rows beyond it
  std::optional<double> expected;  // empty: no distribution
  std::string reading;             // how it is expected, or why there is none
};

// The cut-offs beside the statistics, with their rules in words.
struct Cutoffs {
  double leverage = 0;       // 2p/n
  double studentized = 2;    // |r_i| and |t_i|
  double cook = 0;           // 4/n
  double dffits = 0;         // 2 sqrt(p/n)
  double dfbetas = 0;        // 2/sqrt(n)
  double covratio = 0;       // |COVRATIO - 1| above 3p/n
  double bonferroni = 0.05;  // p-value below
};

struct CutoffRule {
  std::string statistic;  // "leverage", "Cook's distance", ...
  double value = 0;
  std::string rule;  // "leverage above 2p/n", ...
  // Whether the rule names its cut-off itself ("|r| or |t| above 2"): then
  // the rule is written alone, without " = " and its value.
  bool literal = false;
};

// The rule as written beside a row or on the console: with its value where
// the rule is a formula ("leverage h above 2p/n = 0.26316"), alone where it
// names the number.
std::string written_rule(const CutoffRule& c, const std::string& value);

struct Influence {
  std::string prefix;  // OUTNAM, trailing blanks removed
  std::string rs_name, ws_name;
  int n = 0, p = 0;  // NDAT, NPAR
  int nh = 0, nqt = 0, npri = 0, nprf = 0;
  double varc = 0;
  std::vector<std::string> parameters;  // PARNAM, without leading and trailing blanks
  std::vector<ResidualInfluence> rows;  // NDAT rows in reading order
  Cutoffs cutoffs;
  std::string note;  // a note for the whole table (VARC not positive, no degrees of freedom), or empty
  std::vector<GroupInfluence> groups;  // the full blocks, then the groups asked for
  std::vector<Expectation> expected;   // one per cut-off rule, in the order of cutoff_rules
};

// A group of observations named by the user: the names, trimmed.
using GroupRequest = std::vector<std::string>;
// "A,B,C" as the names of a group: split at commas, blanks around each
// removed, empty names left out.
GroupRequest parse_group(const std::string& text);

// The cut-offs for n residuals and p parameters (n = 0 gives infinite ones).
Cutoffs cutoffs_for(int n, int p);
// The seven cut-offs with their values and rules, in the order listed in Cutoffs.
std::vector<CutoffRule> cutoff_rules(const Cutoffs& c);

// Which cut-offs a residual passes beyond; an empty value passes none.
struct Flags {
  bool leverage = false, studentized = false, rstudent = false, cook = false, dffits = false, dfbetas = false,
       covratio = false, bonferroni = false;
  bool any() const {
    return leverage || studentized || rstudent || cook || dffits || dfbetas || covratio || bonferroni;
  }
};
Flags flags(const ResidualInfluence& r, const Cutoffs& c);

// The statistics from the arrays as quelt2-2k holds them after its weighting
// (X weighted, prior columns built; E, ISYM, DID in reading order).
// A group that names an observation not in the data sets stops the run
// (status 1) with a message naming it.
Influence compute_influence(const quelt::Header& h, const quelt::Arrays& weighted,
                            const std::vector<GroupRequest>& groups = {});

// The regression of a residual analysis as quelt2-2k holds it after its
// weighting: the header, and the arrays with X weighted and the prior
// columns built (the records after the prior information are not read).
struct WeightedRegression {
  quelt::Header header;
  quelt::Arrays arrays;
  std::string rs_name, ws_name;
};
// Reads and weights OUTNAM._rs and OUTNAM._ws; fails as compute_influence below.
// `echo`, when given, receives the tables that quelt2-2k echoes while it
// reads (covariance matrix, head weights, full weight matrix, sensitivities),
// written from the arrays as read.
WeightedRegression read_weighted(const std::string& outnam, tal::Console& console, tal::OutputUnit* echo = nullptr);

// Reads OUTNAM._rs and OUTNAM._ws through quelt2-2k's readers (OUTNAM as
// the output-prefix search returns it, blank padded or not), weights them as
// quelt2-2k does and computes the statistics. A read that fails throws
// tal::FileError; a data set that quelt2-2k rejects stops the run as there
// (tal::StopRequest, status 1); a missing data set is named on the console
// (" ERROR OPENING FILE ...") and stops with status 1, as in the programs.
// Run it inside tal::run_program. The first form talks to standard output.
Influence compute_influence(const std::string& outnam, const std::vector<GroupRequest>& groups = {});
Influence compute_influence(const std::string& outnam, tal::Console& console,
                            const std::vector<GroupRequest>& groups = {});

// Indices into rows of the `k` largest Cook's distances, largest first
// (equal distances in reading order); rows without a distance are left out.
std::vector<size_t> largest_cook(const Influence& inf, size_t k);

// OUTNAM-influence.csv and OUTNAM-influence.svg for a prefix.
// A field of an RFC 4180 table: quoted, its quotes doubled, where it holds a
// comma, a quote or a line end.
std::string csv_field(const std::string& s);

std::string csv_file_name(const std::string& outnam);
std::string svg_file_name(const std::string& outnam);
// OUTNAM-influence-groups.csv.
std::string groups_file_name(const std::string& outnam);

// The table (RFC 4180: header row, one row per residual, lines ended by
// CR LF, numbers at full precision, empty fields for undefined values). The
// columns: number, name, symbol, kind, weighted_residual, leverage,
// studentized_residual, loo_variance, external_studentized_residual,
// cooks_distance, cooks_distance_percentile, dffits, covratio, bonferroni_p,
// dfbetas_PARNAM for every parameter, conditional_leverage, computed_as
// ("row", or "deleted from its block" for a row of a full weight block),
// beyond_cutoffs (the rules passed, each "rule = value", separated by "; ")
// and note.
std::string influence_csv(const Influence& inf);
// The groups' table, the same form: group, members (their number),
// leverage_sum, cook, F, df1, df2, p_value, names (the members' names,
// separated by blanks) and note.
std::string groups_csv(const Influence& inf);
// The picture: externally studentized residuals against leverages, point
// area growing with Cook's distance, the cut-off lines, the names of the
// five largest Cook's distances.
std::string influence_svg(const Influence& inf);

// Each writes under a temporary name in the target folder and renames; a
// failure is a failed write (tal::FileError naming the file).
void write_influence_csv(const Influence& inf, const std::string& path);
void write_influence_svg(const Influence& inf, const std::string& path);
void write_groups_csv(const Influence& inf, const std::string& path);

}  // namespace diag
