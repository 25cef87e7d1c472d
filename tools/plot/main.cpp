/*
 * Entry point of the plotting tool: it answers usage requests from the table below, and otherwise
 * hands the arguments to plot::run inside tal::run_program, whose result becomes the exit status.
 */
#include <string>
#include <vector>

#include "common/runtime/program.hpp"
#include "common/runtime/usage.hpp"
#include "tools/plot/driver.hpp"

namespace {

const tal::Usage kUsage{"quelt2-plot",
                        plot::kVersion,
                        "Pictures of the residual analysis of a quelt2-2k run, as two SVG files that\n"
                        "any web browser shows.",
                        {"NAME-file", "--prefix OUTNAM", ""},
                        {{"OUTNAM._rs", "the header counts"},
                         {"OUTNAM._ws", "weighted residuals"},
                         {"OUTNAM._md", "plot data of the simulated sets"},
                         {"OUTNAM.#nr", "the report, for CED, PROB and CL95 (when present)"}},
                        {{"OUTNAM-probability.svg", "normal probability plot"},
                         {"OUTNAM-residuals.svg", "weighted residuals against weighted simulated values"},
                         {"QPLOT.ERR", "diagnostics while the output prefix is sought"}}};

}  // namespace

int main(int argc, char** argv) {
  // A status here means the command line has been dealt with, so the program ends before any file
  // is sought.
  if (const auto status = tal::answer_usage(argc, argv, kUsage)) return *status;
  // Drops the program name, so args holds only what the user typed after it.
  const std::vector<std::string> args(argv + 1, argv + argc);
  return tal::run_program("quelt2-plot", [&] { plot::run(args); });
}
