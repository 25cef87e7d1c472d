// Writes a synthetic nonlinearity-measure case of a chosen size: a NAME file,
// an OBS file and the data sets OUTNAM._b1 to ._b4 of a model that is a
// little nonlinear in its parameters,
//
//   f(i, beta) = sum_j X(j,i) beta_j + a(i) (sum_j (beta_j - betaopt_j))^2,
//
// beta being the natural logarithm of every second parameter. The
// sensitivities are X, the region samples lie at +-0.1 along each parameter
// and the interval samples at +-0.05 along each interval's sensitivities.
// The full weight matrix is a band of three, or with DENSE 1 has no zero
// weight.
//
//   make_vinta_case DIR NPAR NOBS NQT NPRI NPRF NOINT [ITYP [CFR [DENSE]]]

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "common/report/format.hpp"
#include "common/runtime/output_units.hpp"
#include "vinta/datasets.hpp"

namespace {

using tal::Layout;
using tal::Value;

namespace layouts = vinta::layouts;

// The records in the reader's columns, with as many digits as they hold.
const Layout kHeader(tal::writing_layout(layouts::kHeader.text(), 6));
const Layout& kNames10 = layouts::kParameterNames;
const Layout& kNames12 = layouts::kNames12;
const Layout kRow13x6(tal::writing_layout(layouts::kValues6.text(), 6));
const Layout kRow13x8(tal::writing_layout(layouts::kSampleParameters.text(), 6));
const Layout kRow15x8(tal::writing_layout(layouts::kValues8.text(), 8));
const Layout& kInts10 = layouts::kIntegers8;
const Layout& kIntervalHeader = layouts::kIntervalHeader;
const Layout kFactors(tal::writing_layout(layouts::kCorrectionFactors.text(), 6));
const Layout kFree("1X,G15.8");

void line(tal::FileUnit& u, const Layout& l, const std::vector<double>& v) {
  tal::write(u, l, std::vector<Value>(v.begin(), v.end()));
}

// The values are built from views into the strings of v, which the caller keeps alive until the
// write returns.
void names(tal::FileUnit& u, const Layout& l, const std::vector<std::string>& v) {
  std::vector<Value> vals;
  for (const std::string& s : v) vals.emplace_back(std::string_view(s));
  tal::write(u, l, vals);
}

void ints(tal::FileUnit& u, const std::vector<std::int32_t>& v) {
  tal::write(u, kInts10, std::vector<Value>(v.begin(), v.end()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 8) {
    std::cerr << "usage: make_vinta_case DIR NPAR NOBS NQT NPRI NPRF NOINT [ITYP [CFR [DENSE]]]\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const int npar = std::atoi(argv[2]), nobs = std::atoi(argv[3]), nqt = std::atoi(argv[4]);
  const int npri = std::atoi(argv[5]), nprf = std::atoi(argv[6]), noint = std::atoi(argv[7]);
  const int ityp = argc > 8 ? std::atoi(argv[8]) : 1;
  const double cfr = argc > 9 ? std::atof(argv[9]) : 0.0;
  const bool dense = argc > 10 && std::atoi(argv[10]) == 1;
  const int nh = nobs - nqt;
  std::filesystem::create_directories(dir);
  // A fixed seed makes equal arguments repeat the same draws. Changing the order of the draws
  // below changes the numbers of the case.
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> uni(-1.0, 1.0);

  std::vector<std::string> parnam, obsnam, gnam;
  std::vector<std::int32_t> ln(npar);
  std::vector<double> beta(npar);
  for (int j = 0; j < npar; ++j) {
    parnam.push_back("PAR" + std::to_string(j + 1));
    // Parameters with odd j are logarithmic. Their beta is ln(2 + j), so j = 1 stands for the
    // plain value 3, while j = 2 is not transformed and has beta 0.7.
    ln[j] = j % 2;
    beta[j] = ln[j] ? std::log(2.0 + j) : 0.5 + 0.1 * j;
  }
  for (int i = 0; i < nobs; ++i) obsnam.push_back((i < nh ? "H" : "Q") + std::to_string(i + 1));
  for (int g = 0; g < noint; ++g) gnam.push_back("G" + std::to_string(g + 1));
  std::vector<double> x(static_cast<size_t>(npar) * nobs), a(nobs), z(static_cast<size_t>(npar) * noint), c(noint);
  for (double& v : x) v = uni(rng);
  for (double& v : a) v = 0.05 * uni(rng);
  for (double& v : z) v = uni(rng);
  for (double& v : c) v = 0.05 * uni(rng);

  // Turns a parameter set from the scale of beta to plain values. The data sets get sample
  // parameters in this form, whereas simulate and interval take them on the scale of beta.
  const auto untransformed = [&](const std::vector<double>& b) {
    std::vector<double> u(b);
    for (int j = 0; j < npar; ++j)
      if (ln[j]) u[j] = std::exp(b[j]);
    return u;
  };
  // The square of the summed departures from beta. Both it and its gradient are zero at beta, so
  // the sensitivities there are exactly x and z. One parameter moved by 0.1 gives 0.01; opposite
  // moves of two parameters cancel.
  const auto shift = [&](const std::vector<double>& b) {
    double s = 0;
    for (int j = 0; j < npar; ++j) s += b[j] - beta[j];
    return s * s;
  };
  // Evaluates the model for all observations, with a base of 10 + 0.001 i added that does not
  // affect the sensitivities. With a[i] = 0.04, a step of 0.1 in one parameter adds 0.0004 to the
  // linear part, whichever its sign.
  const auto simulate = [&](const std::vector<double>& b) {
    std::vector<double> f(nobs);
    const double q = shift(b);
    for (int i = 0; i < nobs; ++i) {
      double s = 10.0 + 0.001 * i;
      for (int j = 0; j < npar; ++j) s += x[j + static_cast<size_t>(i) * npar] * b[j];
      f[i] = s + a[i] * q;
    }
    return f;
  };
  // The same kind of function for interval g, with z as its sensitivities, c as its curvature and
  // a base of 5.
  const auto interval = [&](const std::vector<double>& b, int g) {
    double s = 5.0;
    for (int j = 0; j < npar; ++j) s += z[j + static_cast<size_t>(g) * npar] * b[j];
    return s + c[g] * shift(b);
  };

  {
    tal::FileUnit nam((dir / "case.nam").string());
    tal::write(nam, Layout(R"("OBS 8 case.obs")"), {});
    tal::FileUnit obs((dir / "case.obs").string());
    tal::write(obs, Layout(R"("case")"), {});
  }
  const std::vector<double> fopt = simulate(beta);
  {
    tal::FileUnit b1((dir / "case._b1").string());
    tal::write(b1, kHeader, {npar, nobs, nqt, npri, nprf, 0.8, cfr});
    names(b1, kNames10, parnam);
    line(b1, kRow13x6, untransformed(beta));
    names(b1, kNames12, obsnam);
    line(b1, kRow13x6, fopt);
    // Observed values are the optimum's simulated values plus noise within 0.1 either way.
    std::vector<double> fobs(fopt);
    for (double& v : fobs) v += 0.1 * uni(rng);
    line(b1, kRow13x6, fobs);
    std::vector<double> wh(nh);
    // The factor 1 + uni(rng) lies between 0 and 2, so the divisor runs from 0.01 to 0.21 and the
    // weights from about 4.8 to 100. The 0.01 keeps the divisor away from zero.
    for (double& w : wh) w = 1.0 / (0.01 + 0.1 * (1.0 + uni(rng)));
    if (nh > 0) line(b1, kRow15x8, wh);
    for (int i = 0; i < nqt; ++i) {
      std::vector<double> row(nqt, 0.0);
      // Dense: symmetric, its diagonal larger than the rest of its row.
      if (dense)
        for (int l = 0; l < nqt; ++l) row[l] = 0.5 * (1 + (i + l) % 3) / nqt;
      // These entries must come after the dense fill, which they overwrite. The conditions keep
      // the first and last rows inside the vector. Without DENSE, nqt 3 gives the rows (2, -0.5,
      // 0), (-0.5, 2, -0.5) and (0, -0.5, 2).
      row[i] = 2.0;
      if (i > 0) row[i - 1] = -0.5;
      if (i + 1 < nqt) row[i + 1] = -0.5;
      line(b1, kRow15x8, row);
    }
    for (int i = 0; i < nobs; ++i)
      line(b1, kRow13x6, std::vector<double>(x.begin() + static_cast<long>(i) * npar, x.begin() + static_cast<long>(i + 1) * npar));
    for (int k = 0; k < npri; ++k) {
      std::vector<double> v(npar, 0.0);
      v[k % npar] = 1.0;
      // Each equation is the difference of two neighbouring parameters, wrapping at the end: npar
      // 3 and k = 2 give (-1, 0, 1). Two more values follow the coefficients, so a line holds npar
      // + 2.
      v[(k + 1) % npar] -= 1.0;
      v.push_back(0.0);
      v.push_back(4.0);
      line(b1, kRow15x8, v);
    }
    if (nprf > 0) {
      std::vector<std::int32_t> nipr;
      std::vector<double> bpri;
      for (int l = 0; l < nprf; ++l) {
        nipr.push_back(l % npar + 1);
        // The prior value is beta itself, left on its own scale and not passed through
        // untransformed.
        bpri.push_back(beta[l % npar]);
      }
      ints(b1, nipr);
      line(b1, kRow13x6, bpri);
      for (int k = 0; k < nprf; ++k) {
        std::vector<double> col(nprf, 0.5);
        // The diagonal exceeds the sum of the other entries, 0.5 (nprf - 1), for every nprf. With
        // nprf 3 the first column is (5, 0.5, 0.5).
        col[k] = 2.0 + nprf;
        line(b1, kRow13x6, col);
      }
    }
    ints(b1, ln);
  }
  {
    tal::FileUnit b2((dir / "case._b2").string());
    for (int j = 0; j < npar; ++j)
      for (double sign : {1.0, -1.0}) {
        // Each sample starts from a fresh copy of beta, so steps do not accumulate. The step is
        // taken on the scale of beta: for j = 1 the plain value 3 becomes 3 e^0.1 = 3.316, then 3
        // e^-0.1 = 2.715.
        std::vector<double> b(beta);
        b[j] += sign * 0.1;
        line(b2, kRow13x8, untransformed(b));
        line(b2, kRow13x6, simulate(b));
      }
  }
  {
    tal::FileUnit b3((dir / "case._b3").string());
    // The header is written even when there are no intervals; the records after it are not.
    tal::write(b3, kIntervalHeader, {noint, noint, 0, 0, ityp, 0});
    if (noint >= 1) {
      names(b3, kNames12, gnam);
      std::vector<double> gopt(noint), wg(noint);
      for (int g = 0; g < noint; ++g) {
        gopt[g] = interval(beta, g);
        wg[g] = 1.0 + g % 3;
      }
      line(b3, kRow13x6, gopt);
      line(b3, kRow15x8, wg);
      for (int g = 0; g < noint; ++g)
        line(b3, kRow13x6, std::vector<double>(z.begin() + static_cast<long>(g) * npar, z.begin() + static_cast<long>(g + 1) * npar));
      std::vector<Value> cc;
      // The factors alternate between 1.1 for even g and 0 for odd g.
      for (int g = 0; g < noint; ++g) cc.emplace_back(g % 2 ? 0.0 : 1.1);
      tal::write(b3, kFactors, cc);
    }
  }
  tal::FileUnit b4((dir / "case._b4").string());
  for (int g = 0; g < noint; ++g)
    for (double sign : {1.0, -1.0}) {
      std::vector<double> b(beta);
      // All parameters move together along the interval's sensitivities, so the linear part of
      // interval g changes by 0.05 times the sum of the squares of its z. The plus sample comes
      // before the minus one.
      for (int j = 0; j < npar; ++j) b[j] += sign * 0.05 * z[j + static_cast<size_t>(g) * npar];
      line(b4, kRow13x8, untransformed(b));
      line(b4, kRow13x6, simulate(b));
      // Each sample ends with the value of its own interval only, at the same parameters as the
      // two records before it.
      tal::write(b4, kFree, {interval(b, g)});
    }
  return 0;
}
