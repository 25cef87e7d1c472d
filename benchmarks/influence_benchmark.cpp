// Times the influence statistics of a residual analysis, step by step:
// reading and weighting the data sets, the statistics, the table files and
// the picture. Each figure is the fastest of `repeat` runs.
//   influence_benchmark OUTNAM [repeat]
//
// The other observations' weight factor of the synthetic cases is the
// identity; so that the block costs what a real one does, it is replaced in
// memory, after the reading, by a dense factor T (T(q,k) = 0.5^|q-k|), the
// block's weighted sensitivities and residuals by T times them and COV by
// VARC times the inverse of the new weighted normal matrix.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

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

// Inverse of a symmetric positive definite matrix by Gauss-Jordan elimination.
std::vector<double> inverse(std::vector<double> a, size_t n) {
  std::vector<double> inv(n * n, 0.0);
  for (size_t i = 0; i < n; ++i) inv[i + i * n] = 1.0;
  for (size_t c = 0; c < n; ++c) {
    const double p = a[c + c * n];
    for (size_t j = 0; j < n; ++j) {
      a[c + j * n] /= p;
      inv[c + j * n] /= p;
    }
    for (size_t r = 0; r < n; ++r) {
      if (r == c) continue;
      const double f = a[r + c * n];
      for (size_t j = 0; j < n; ++j) {
        a[r + j * n] -= f * a[c + j * n];
        inv[r + j * n] -= f * inv[c + j * n];
      }
    }
  }
  return inv;
}

void dense_block(const quelt::Header& h, quelt::Arrays& a) {
  const size_t np = quelt::extent(a.npar), nh = quelt::extent(a.nh), q = quelt::extent(a.nqt),
               nd = quelt::extent(a.ndat);
  if (q == 0) return;
  std::vector<float> x(q * np), e(q);
  for (size_t r = 0; r < q; ++r) {
    for (size_t k = 0; k < q; ++k)
      a.WQ[r + k * q] = static_cast<float>(std::pow(0.5, std::fabs(double(r) - double(k))));
    for (size_t j = 0; j < np; ++j) {
      double s = 0;
      for (size_t k = 0; k < q; ++k) s += double(a.WQ[r + k * q]) * a.X[j + (nh + k) * np];
      x[j + r * np] = static_cast<float>(s);
    }
    double s = 0;
    for (size_t k = 0; k < q; ++k) s += double(a.WQ[r + k * q]) * a.E[nh + k];
    e[r] = static_cast<float>(s);
  }
  std::copy(x.begin(), x.end(), a.X.begin() + static_cast<std::ptrdiff_t>(nh * np));
  std::copy(e.begin(), e.end(), a.E.begin() + static_cast<std::ptrdiff_t>(nh));
  std::vector<double> m(np * np, 0.0);
  for (size_t i = 0; i < nd; ++i)
    for (size_t j = 0; j < np; ++j)
      for (size_t k = 0; k < np; ++k) m[j + k * np] += double(a.X[j + i * np]) * a.X[k + i * np];
  const std::vector<double> c = inverse(m, np);
  for (size_t k = 0; k < np * np; ++k) a.COV[k] = h.VARC * c[k];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: influence_benchmark OUTNAM [repeat]\n");
    return 1;
  }
  const std::string outnam = argv[1];
  const int repeat = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  return tal::run_program("influence_benchmark", [&] {
    tal::ConsoleUnit out(std::cout);
    tal::Console console{out, std::cin};
    diag::WeightedRegression w;
    const double read = fastest(repeat, [&] { w = diag::read_weighted(outnam, console); });
    dense_block(w.header, w.arrays);
    diag::Influence inf;
    const double stats = fastest(repeat, [&] { inf = diag::compute_influence(w.header, w.arrays); });
    inf.ws_name = w.ws_name;
    const double table = fastest(repeat, [&] { diag::write_influence_csv(inf, diag::csv_file_name(outnam)); });
    const double groups = fastest(repeat, [&] { diag::write_groups_csv(inf, diag::groups_file_name(outnam)); });
    const double picture = fastest(repeat, [&] { diag::write_influence_svg(inf, diag::svg_file_name(outnam)); });
    std::printf("NDAT %d, NPAR %d, NQT %d (dense weight factor), NPRF %d\n", inf.n, inf.p, inf.nqt, inf.nprf);
    for (const diag::GroupInfluence& g : inf.groups)
      std::printf("group %s: %zu members, Cook's distance %s\n", g.name.c_str(), g.members.size(),
                  g.cook ? std::to_string(*g.cook).c_str() : "-");
    std::printf("reading and weighting the data sets: %.4f s\n", read);
    std::printf("statistics and groups:               %.4f s\n", stats);
    std::printf("table file:                          %.4f s\n", table);
    std::printf("groups file:                         %.4f s\n", groups);
    std::printf("picture:                             %.4f s\n", picture);
    std::printf("influence files beyond the reading:  %.4f s\n", stats + table + groups);
    std::printf("everything:                          %.4f s\n", read + stats + table + groups + picture);
  });
}
