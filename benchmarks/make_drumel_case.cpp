// Writes a synthetic correction-factor case of a chosen size: a NAME file, an
// OBS file and the data set OUTNAM._cf. The true error covariance V has
// standard deviations s(i) and correlation 0.3 + 0.7 x 0.9^|i-j| between all
// observations, heads and others alike; the heads are weighted by 1/s(i) and
// the other observations by the inverse of the Cholesky factor of their block
// of V (a square root of its inverse that is not symmetric), so that the
// weighted V has unit diagonal blocks and nonzero coupling blocks.
//
//   make_drumel_case DIR NPAR NOBS NQT NPRI NPRF NOINT ITYP ITRANS [EC]

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "common/report/format.hpp"
#include "common/runtime/output_units.hpp"
#include "drumel/datasets.hpp"

namespace {

using tal::Layout;
using tal::Value;

namespace layouts = drumel::layouts;

// The groups in the reader's columns, with as many digits as they hold.
const Layout kHeader(tal::writing_layout(layouts::kHeader.text(), 6));
const Layout& kNames10 = layouts::kNames10;
const Layout& kNames12 = layouts::kNames12;
const Layout kRow15x8(tal::writing_layout(layouts::kValues8.text(), 7));
const Layout kRow13x6(tal::writing_layout(layouts::kValues6.text(), 6));
const Layout& kInts10 = layouts::kIntegers8;
const Layout& kInts6 = layouts::kIntervalHeader;
const Layout kFree("1P,6(1X,G13.6)");

void line(tal::OutputUnit& out, const Layout& layout, const std::vector<double>& v) {
  std::vector<Value> values(v.begin(), v.end());
  tal::write(out, layout, values);
}

std::string name(const char* stem, int k) { return stem + std::to_string(k); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 10) {
    std::cerr << "usage: make_drumel_case DIR NPAR NOBS NQT NPRI NPRF NOINT ITYP ITRANS [EC]\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const int npar = std::atoi(argv[2]), nobs = std::atoi(argv[3]), nqt = std::atoi(argv[4]),
            npri = std::atoi(argv[5]), nprf = std::atoi(argv[6]), noint = std::atoi(argv[7]),
            ityp = std::atoi(argv[8]), itrans = std::atoi(argv[9]);
  const double ec = argc > 10 ? std::atof(argv[10]) : 0.3;
  const int nh = nobs - nqt;
  std::filesystem::create_directories(dir);
  std::mt19937 gen(4711);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::uniform_real_distribution<double> uniform(0.5, 2.0);

  {
    tal::FileUnit nam((dir / "case.nam").string());
    tal::write(nam, Layout(R"("OBS 8 case.obs")"), {});
    tal::FileUnit obs((dir / "case.obs").string());
    tal::write(obs, Layout(R"("case")"), {});
  }

  std::vector<double> sd(static_cast<size_t>(nobs));
  for (double& s : sd) s = uniform(gen);
  const auto V = [&](int i, int j) { return sd[i] * sd[j] * (0.3 + 0.7 * std::pow(0.9, std::abs(i - j))); };

  // Cholesky factor L of the other observations' block, and WQ = L^-1.
  const size_t q = static_cast<size_t>(nqt);
  std::vector<double> L(q * q, 0.0), WQ(q * q, 0.0);
  for (size_t j = 0; j < q; ++j) {
    double d = V(nh + j, nh + j);
    for (size_t k = 0; k < j; ++k) d -= L[j + k * q] * L[j + k * q];
    L[j + j * q] = std::sqrt(d);
    for (size_t i = j + 1; i < q; ++i) {
      double s = V(nh + i, nh + j);
      for (size_t k = 0; k < j; ++k) s -= L[i + k * q] * L[j + k * q];
      L[i + j * q] = s / L[j + j * q];
    }
  }
  for (size_t c = 0; c < q; ++c)
    for (size_t i = c; i < q; ++i) {
      double s = i == c ? 1.0 : 0.0;
      for (size_t k = c; k < i; ++k) s -= L[i + k * q] * WQ[k + c * q];
      WQ[i + c * q] = s / L[i + i * q];
    }

  tal::FileUnit cf((dir / "case._cf").string());
  tal::write(cf, kHeader, {npar, nobs, nqt, npri, nprf, 1.3, ec, itrans});
  {
    std::vector<Value> names;
    std::vector<std::string> text;
    for (int k = 1; k <= npar; ++k) text.push_back(name("P", k));
    for (const std::string& t : text) names.emplace_back(std::string_view(t));
    tal::write(cf, kNames10, names);
    text.clear();
    names.clear();
    for (int k = 1; k <= nobs; ++k) text.push_back(name(k <= nh ? "H" : "Q", k));
    for (const std::string& t : text) names.emplace_back(std::string_view(t));
    tal::write(cf, kNames12, names);
  }
  if (nh > 0) {
    std::vector<double> wh;
    for (int i = 0; i < nh; ++i) wh.push_back(1.0 / sd[i]);
    line(cf, kRow15x8, wh);
  }
  for (size_t i = 0; i < q; ++i) {
    std::vector<double> row;
    for (size_t j = 0; j < q; ++j) row.push_back(WQ[i + j * q]);
    line(cf, kRow15x8, row);
  }
  for (int i = 0; i < nobs; ++i) {
    std::vector<double> x;
    for (int k = 0; k < npar; ++k) x.push_back(normal(gen));
    line(cf, kRow13x6, x);
  }
  for (int i = 0; i < npri; ++i) {
    std::vector<double> x(static_cast<size_t>(npar), 0.0);
    x[static_cast<size_t>(i % npar)] = 1.0;
    x.push_back(uniform(gen));
    line(cf, kRow15x8, x);
  }
  if (nprf > 0) {
    std::vector<Value> nipr;
    for (int k = 0; k < nprf; ++k) nipr.emplace_back(static_cast<std::int32_t>(npar - k));
    tal::write(cf, kInts10, nipr);
    for (int c = 0; c < nprf; ++c) {
      std::vector<double> col(static_cast<size_t>(nprf), 0.0);
      col[static_cast<size_t>(c)] = uniform(gen);
      line(cf, kRow13x6, col);
    }
  }
  tal::write(cf, kInts6, {noint, noint, 0, 0, ityp, 0});
  if (noint >= 1) {
    std::vector<Value> names;
    std::vector<std::string> text;
    for (int k = 1; k <= noint; ++k) text.push_back(name("G", k));
    for (const std::string& t : text) names.emplace_back(std::string_view(t));
    tal::write(cf, kNames12, names);
    std::vector<double> wg;
    for (int k = 0; k < noint; ++k) wg.push_back(uniform(gen));
    line(cf, kRow15x8, wg);
    for (int k = 0; k < noint; ++k) {
      std::vector<double> z;
      for (int p = 0; p < npar; ++p) z.push_back(normal(gen));
      line(cf, kRow13x6, z);
    }
  }
  if (itrans > 0) {
    std::vector<double> row(static_cast<size_t>(nobs));
    for (int i = 0; i < nobs; ++i) {
      for (int j = 0; j < nobs; ++j) row[static_cast<size_t>(j)] = V(i, j);
      line(cf, kFree, row);
    }
    if (noint >= 1 && ityp == 2)
      for (int k = 0; k < noint; ++k) {
        std::vector<double> moments{uniform(gen)};
        for (int i = 0; i < nobs; ++i) moments.push_back(0.1 * sd[i] * std::pow(0.9, std::abs(i - k)));
        line(cf, kFree, moments);
      }
  }
  return 0;
}
