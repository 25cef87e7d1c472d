/*
 * Starts the program: usage requests are answered first and end it with their own status, and
 * otherwise the computation runs inside tal::run_program, which supplies the exit status.
 */
#include "common/runtime/program.hpp"
#include "common/runtime/usage.hpp"
#include "drumel/driver.hpp"
#include "drumel/report.hpp"

namespace {

const tal::Usage kUsage{
    "drumel-2k",
    drumel::kVersion,
    "Correction factors for the linearized confidence region and for confidence\n"
    "and prediction intervals of a TALVERN-2000 parameter estimation whose\n"
    "observation errors are correlated.",
    {"NAME-file", ""},
    {{"OUTNAM._cf", "the regression at the optimum, the intervals, the error covariance matrix"}},
    {{"OUTNAM.#cf", "the report"}, {"DRUMEL.ERR", "diagnostics while the output prefix is sought"}}};

}  // namespace

int main(int argc, char** argv) {
  if (const auto status = tal::answer_usage(argc, argv, kUsage)) return *status;
  // Without an argument run receives a null pointer, so it must accept one.
  return tal::run_program("drumel-2k", [&] { drumel::run(argc > 1 ? argv[1] : nullptr); });
}
