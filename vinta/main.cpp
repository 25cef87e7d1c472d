/*
 * Answers a usage request from a fixed text, or else hands the first command-line argument to the
 * measure computation and returns its exit status.
 */
#include "common/runtime/program.hpp"
#include "common/runtime/usage.hpp"
#include "vinta/driver.hpp"

namespace {

const tal::Usage kUsage{"vinta2-2k",
                        vinta::kVersion,
                        "Beale's measures of total and intrinsic nonlinearity of the confidence region\n"
                        "of a TALVERN-2000 parameter estimation, and the combined intrinsic nonlinearity\n"
                        "of its confidence and prediction intervals.",
                        {"NAME-file", ""},
                        {{"OUTNAM._b1", "the regression at the optimum"},
                         {"OUTNAM._b2", "parameter sets sampled on the confidence region, with the model's values"},
                         {"OUTNAM._b3", "the intervals"},
                         {"OUTNAM._b4", "two sampled parameter sets per interval"}},
                        {{"OUTNAM.#be", "the report"}, {"VINTA.ERR", "diagnostics while the output prefix is sought"}}};

}  // namespace

int main(int argc, char** argv) {
  // An empty status means that no usage answer was given and the run goes on.
  if (const auto status = tal::answer_usage(argc, argv, kUsage)) return *status;
  // Without an argument run gets nullptr, which its contract allows.
  return tal::run_program("vinta2-2k", [&] { vinta::run(argc > 1 ? argv[1] : nullptr); });
}
