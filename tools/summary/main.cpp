/*
 * Answers a request for usage from kUsage, or else copies the command line, without the program's
 * name, into strings and runs the summary on them. The work runs inside tal::run_program, whose
 * return value becomes the exit status of the process.
 */
#include <string>
#include <vector>

#include "common/runtime/program.hpp"
#include "common/runtime/usage.hpp"
#include "tools/summary/driver.hpp"

namespace {

const tal::Usage kUsage{
    "talvern-summary",
    "1.0.0",
    "The residual analysis, the nonlinearity measures and the correction factors\n"
    "of a model run, read for the user on one self-contained page with the\n"
    "verdicts and the pictures.",
    {"NAME-file", "--prefix OUTNAM", ""},
    {{"OUTNAM.#nr, OUTNAM._rs, OUTNAM._ws, OUTNAM._md, OUTNAM._ce", "the residual analysis (quelt2-2k)"},
     {"OUTNAM.#be, OUTNAM._b1 to OUTNAM._b4", "the nonlinearity measures (vinta2-2k)"},
     {"OUTNAM.#cf, OUTNAM._cf", "the correction factors (drumel-2k)"}},
    {{"OUTNAM-summary.html", "the page, printable from a browser"},
     {"OUTNAM-summary.json", "the page's verdicts, checks and numbers for scripts"},
     {"OUTNAM-influence.csv", "the influence of each weighted residual"},
     {"OUTNAM-influence.svg", "its picture"},
     {"SUMMARY.ERR", "diagnostics while the output prefix is sought"}}};

}  // namespace

int main(int argc, char** argv) {
  // A status returned here means that the call is settled, so main ends before the arguments are
  // copied or the summary starts.
  if (const auto status = tal::answer_usage(argc, argv, kUsage)) return *status;
  const std::vector<std::string> args(argv + 1, argv + argc);
  return tal::run_program("talvern-summary", [&] { summary::run(args); });
}
