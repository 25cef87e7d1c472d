// Times the influence statistics of a residual analysis, step by step:
// reading and weighting the data sets, the statistics, the table file and
// the picture. Each figure is the fastest of `repeat` runs.
//   influence_benchmark OUTNAM [repeat]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>

#include "common/runtime/program.hpp"
#include "tools/diagnostics/influence.hpp"

namespace {

// Keeps the minimum rather than a mean, because other load on the machine can only lengthen a run.
// The starting value of 1e300 is longer than a real run, so the first one replaces it; a repeat
// below 1 would return it unchanged, without running the step.
double fastest(int repeat, const std::function<void()>& step) {
  double best = 1e300;
  for (int k = 0; k < repeat; ++k) {
    const auto t0 = std::chrono::steady_clock::now();
    step();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: influence_benchmark OUTNAM [repeat]\n");
    return 1;
  }
  const std::string outnam = argv[1];
  // A text that is not a number gives 0 from atoi and is raised to 1, so each step runs at least
  // once and w and inf are filled.
  const int repeat = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  return tal::run_program("influence_benchmark", [&] {
    tal::ConsoleUnit out(std::cout);
    tal::Console console{out, std::cin};
    diag::WeightedRegression w;
    // Each run assigns w anew, and the statistics below work on the result of the last one.
    const double read = fastest(repeat, [&] { w = diag::read_weighted(outnam, console); });
    diag::Influence inf;
    const double stats = fastest(repeat, [&] { inf = diag::compute_influence(w.header, w.arrays); });
    inf.ws_name = w.ws_name;
    const double table = fastest(repeat, [&] { diag::write_influence_csv(inf, diag::csv_file_name(outnam)); });
    const double picture = fastest(repeat, [&] { diag::write_influence_svg(inf, diag::svg_file_name(outnam)); });
    std::printf("NDAT %d, NPAR %d\n", inf.n, inf.p);
    std::printf("reading and weighting the data sets: %.4f s\n", read);
    std::printf("statistics:                          %.4f s\n", stats);
    std::printf("table file:                          %.4f s\n", table);
    std::printf("picture:                             %.4f s\n", picture);
    // The sum of two separately taken minima; the picture is left out.
    std::printf("influence file beyond the reading:   %.4f s\n", stats + table);
  });
}
