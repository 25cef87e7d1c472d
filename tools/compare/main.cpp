/*
 * Entry point of the command: it answers a request for usage, or else passes the arguments to
 * compare::run inside run_program. The usage text is data held here, and its version is the one
 * the driver prints.
 */
#include <string>
#include <vector>

#include "common/runtime/program.hpp"
#include "common/runtime/usage.hpp"
#include "tools/compare/driver.hpp"

namespace {

const tal::Usage kUsage{
    "talvern-compare",
    compare::kVersion,
    "Alternative model runs of one set of observations ranked by AIC, AICc,\n"
    "BIC and KIC, their predictions averaged with the model weights, and the\n"
    "verdicts of every run side by side.",
    {"[--criterion AIC|AICc|BIC|KIC] [--with-prior] [--out NAME] NAME-file NAME-file ...",
     "[options] --prefix OUTNAM --prefix OUTNAM ...", "[options] --list FILE"},
    {{"OUTNAM._rs, OUTNAM._ws", "the weighted residuals, weights, sensitivities and covariance"},
     {"OUTNAM._b3", "the intervals (predictions) to average"},
     {"OUTNAM.#nr, OUTNAM.#be, OUTNAM.#cf and their data sets", "the analyses, as talvern-summary reads them"}},
    {{"compare.html", "the page: ranking, verdicts, averaged predictions, pictures"},
     {"compare.csv", "one row a run, at full precision"},
     {"compare.json", "the same as JSON"}},
    "It needs two runs or more and asks for none."};

}  // namespace

int main(int argc, char** argv) {
  // A returned status means the request was fully answered, so the program ends before a title is
  // shown or a file is read.
  if (const auto status = tal::answer_usage(argc, argv, kUsage)) return *status;
  // Skips the program's own name, so compare::run sees only options and names.
  const std::vector<std::string> args(argv + 1, argv + argc);
  return tal::run_program("talvern-compare", [&] { compare::run(args); });
}
