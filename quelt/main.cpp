/*
 * Answers a usage request from the static program description, and otherwise hands the optional
 * first argument to the analysis inside a wrapper that supplies the exit status.
 */
#include "common/runtime/program.hpp"
#include "common/runtime/usage.hpp"
#include "quelt/driver.hpp"
#include "quelt/report.hpp"

namespace {

const tal::Usage kUsage{"quelt2-2k",
                        quelt::kVersion,
                        "Analysis of the weighted residuals of a TALVERN-2000 parameter estimation:\n"
                        "mean, slope, intrinsic nonlinearity, ordered residuals, simulated residual\n"
                        "sets and their normal-probability correlation.",
                        {"NAME-file", ""},
                        {{"OUTNAM._ws", "weighted residuals"},
                         {"OUTNAM._rs", "counts and options, covariance, weights, sensitivities, prior information"}},
                        {{"OUTNAM.#nr", "the report"},
                         {"OUTNAM._md", "plot data of the simulated sets"},
                         {"OUTNAM._ce", "squared correlations of the simulated sets, sorted"},
                         {"QUELT.ERR", "diagnostics while the output prefix is sought"}}};

}  // namespace

int main(int argc, char** argv) {
  // The test is on whether a status is present, not on its value, so a status of zero also ends
  // the program here, before the analysis starts.
  if (const auto status = tal::answer_usage(argc, argv, kUsage)) return *status;
  // With no argument the analysis gets a null pointer in place of a name.
  return tal::run_program("quelt2-2k", [&] { quelt::run(argc > 1 ? argv[1] : nullptr); });
}
