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
 * One pass over the residuals: O(n p^2) time, O(n p) memory.
 *
 * For the observations with a full weight matrix a weighted row mixes
 * several observations: the statistics are those of the weighted rows.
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

#include "common/runtime/units.hpp"
#include "quelt/datasets.hpp"

namespace diag {

enum class ResidualKind { Head, Other, Prior, PriorFull };

// "head", "other", "prior", "prior-full": as written in the table file.
const char* kind_name(ResidualKind k);

struct ResidualInfluence {
  int number = 0;      // 1 to NDAT, in reading order
  std::string name;    // observation or prior name, without its leading and trailing blanks
  std::int32_t symbol = 0;
  ResidualKind kind = ResidualKind::Head;
  double residual = 0;  // weighted residual e_i

  std::optional<double> leverage;        // h_i
  std::optional<double> studentized;     // r_i, internally studentized
  std::optional<double> loo_variance;    // s_(i)^2
  std::optional<double> rstudent;        // t_i, externally studentized
  std::optional<double> cook;            // D_i
  std::optional<double> dffits;
  std::optional<double> covratio;
  std::optional<double> bonferroni;      // Bonferroni p-value of t_i
  std::vector<std::optional<double>> dfbetas;  // one per parameter, in parameter order

  std::string note;  // why values are empty; empty when all are defined
};

// The cut-offs beside the statistics, with their rules in words.
struct Cutoffs {
  double leverage = 0;         // 2p/n
  double studentized = 2;      // |r_i| and |t_i|
  double cook = 0;             // 4/n
  double dffits = 0;           // 2 sqrt(p/n)
  double dfbetas = 0;          // 2/sqrt(n)
  double covratio = 0;         // |COVRATIO - 1| above 3p/n
  double bonferroni = 0.05;    // p-value below
};

struct CutoffRule {
  std::string statistic;  // "leverage", "Cook's distance", ...
  double value = 0;
  std::string rule;       // "leverage above 2p/n", ...
};

struct Influence {
  std::string prefix;   // OUTNAM, trailing blanks removed
  std::string rs_name, ws_name;
  int n = 0, p = 0;     // NDAT, NPAR
  int nh = 0, nqt = 0, npri = 0, nprf = 0;
  double varc = 0;
  std::vector<std::string> parameters;  // PARNAM, without leading and trailing blanks
  std::vector<ResidualInfluence> rows;  // NDAT rows in reading order
  Cutoffs cutoffs;
  std::string note;     // a note for the whole table (VARC not positive, no degrees of freedom), or empty
};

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
Influence compute_influence(const quelt::Header& h, const quelt::Arrays& weighted);

// The regression of a residual analysis as quelt2-2k holds it after its
// weighting: the header, and the arrays with X weighted and the prior
// columns built (the records after the prior information are not read).
struct WeightedRegression {
  quelt::Header header;
  quelt::Arrays arrays;
  std::string rs_name, ws_name;
};
// Reads and weights OUTNAM._rs and OUTNAM._ws; fails as compute_influence below.
WeightedRegression read_weighted(const std::string& outnam, tal::Console& console);

// Reads OUTNAM._rs and OUTNAM._ws through quelt2-2k's readers (OUTNAM as
// the output-prefix search returns it, blank padded or not), weights them as
// quelt2-2k does and computes the statistics. A read that fails throws
// tal::InputError; a data set that quelt2-2k rejects stops the run as there
// (tal::StopRequest, status 1); a missing data set is named on the console
// (" ERROR OPENING FILE ...") and stops with status 1, as in the programs.
// Run it inside tal::run_program. The first form talks to standard output.
Influence compute_influence(const std::string& outnam);
Influence compute_influence(const std::string& outnam, tal::Console& console);

// Indices into rows of the `k` largest Cook's distances, largest first
// (equal distances in reading order); rows without a distance are left out.
std::vector<size_t> largest_cook(const Influence& inf, size_t k);

// OUTNAM-influence.csv and OUTNAM-influence.svg for a prefix.
std::string csv_file_name(const std::string& outnam);
std::string svg_file_name(const std::string& outnam);

// The table (RFC 4180: header row, one row per residual, lines ended by
// CR LF, numbers at full precision, empty fields for undefined values). The
// columns: number, name, symbol, kind, weighted_residual, leverage,
// studentized_residual, loo_variance, external_studentized_residual,
// cooks_distance, dffits, covratio, bonferroni_p, dfbetas_PARNAM for every
// parameter, beyond_cutoffs (the rules passed, each "rule = value",
// separated by "; ") and note.
std::string influence_csv(const Influence& inf);
// The picture: externally studentized residuals against leverages, point
// area growing with Cook's distance, the cut-off lines, the names of the
// five largest Cook's distances.
std::string influence_svg(const Influence& inf);

// Each writes under a temporary name in the target folder and renames; a
// failure is a failed write (tal::InputError naming the file).
void write_influence_csv(const Influence& inf, const std::string& path);
void write_influence_svg(const Influence& inf, const std::string& path);

}  // namespace diag
