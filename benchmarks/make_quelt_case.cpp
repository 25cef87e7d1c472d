// Writes a synthetic residual-analysis case of a chosen size: a NAME file, an
// OBS file and the data sets OUTNAM._ws and OUTNAM._rs, with a covariance
// matrix consistent with the sensitivities and, on request, an error
// covariance matrix with exponentially decaying correlation.
//
//   make_quelt_case DIR NPAR NOBS NH NQT NPRI NPRF NSETS KRDCV [KPRIR KPRSIM KRDET]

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
#include "quelt/datasets.hpp"

namespace {

using tal::Layout;
using tal::Value;

namespace layouts = quelt::layouts;

// The records in the reader's columns, with as many digits as they hold.
const Layout& kResidual = layouts::kResidualLine;
const Layout kHeader(tal::writing_layout(layouts::kHeader.text(), 16));
const Layout& kNames = layouts::kParameterNames;
const Layout kRow25(tal::writing_layout(layouts::kCovarianceRow.text(), 16));
const Layout kRow15(tal::writing_layout(layouts::kValues16.text(), 7));
const Layout kRow15x8(tal::writing_layout(layouts::kValues8.text(), 7));
const Layout& kInts = layouts::kIntegers16;
const Layout kFree("1P,5(1X,G15.7)");

// Inverse of a symmetric positive definite matrix by Gauss-Jordan elimination.
std::vector<double> inverse(std::vector<double> a, int n) {
  // Matrices are stored by columns, element (r, c) at r + c * n. inv starts as the identity and
  // gets the same row operations as the copy a, so it holds the inverse once a is reduced to the
  // identity.
  std::vector<double> inv(static_cast<size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i) inv[i + i * n] = 1.0;
  for (int c = 0; c < n; ++c) {
    // The pivot is copied because the division overwrites it at j == c. Rows are not exchanged,
    // which relies on a positive definite matrix keeping its pivots positive: rows (4, 2) and (2,
    // 3) give 4, then 3 - 2 x 0.5 = 2.
    const double p = a[c + c * n];
    for (int j = 0; j < n; ++j) {
      a[c + j * n] /= p;
      inv[c + j * n] /= p;
    }
    for (int r = 0; r < n; ++r) {
      if (r == c) continue;
      // Copied for the same reason: the step at j == c turns this element into zero while the rest
      // of the row still needs it.
      const double f = a[r + c * n];
      for (int j = 0; j < n; ++j) {
        a[r + j * n] -= f * a[c + j * n];
        inv[r + j * n] -= f * inv[c + j * n];
      }
    }
  }
  return inv;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 10) {
    std::cerr << "usage: make_quelt_case DIR NPAR NOBS NH NQT NPRI NPRF NSETS KRDCV [KPRIR KPRSIM KRDET]\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const int npar = std::atoi(argv[2]), nobs = std::atoi(argv[3]), nh = std::atoi(argv[4]),
            nqt = std::atoi(argv[5]), npri = std::atoi(argv[6]), nprf = std::atoi(argv[7]),
            nsets = std::atoi(argv[8]), krdcv = std::atoi(argv[9]);
  const int kprir = argc > 10 ? std::atoi(argv[10]) : 0, kprsim = argc > 11 ? std::atoi(argv[11]) : 0,
            krdet = argc > 12 ? std::atoi(argv[12]) : 0;
  const int ndat = nobs + npri + nprf;
  std::filesystem::create_directories(dir);
  // The seed is fixed, so equal arguments repeat the same draws. Sensitivities are drawn first,
  // then the _ws values, then the KRDET values, so switching KRDET on leaves the earlier numbers
  // unchanged.
  std::mt19937 gen(12345);
  std::normal_distribution<double> normal(0.0, 1.0);

  {
    tal::FileUnit nam((dir / "case.nam").string());
    tal::write(nam, Layout(R"("OBS 8 case.obs")"), {});
    tal::FileUnit obs((dir / "case.obs").string());
    tal::write(obs, Layout(R"("case")"), {});
  }

  // Weighted sensitivities of observations and prior equations.
  std::vector<float> x(static_cast<size_t>(npar) * ndat);
  for (float& v : x) v = static_cast<float>(normal(gen));
  // Sum over the data of each row times its transpose, added up in double although x is float. It
  // can be inverted only if the rows span all parameters, so ndat must be at least npar.
  std::vector<double> normal_matrix(static_cast<size_t>(npar) * npar, 0.0);
  for (int i = 0; i < ndat; ++i)
    for (int p = 0; p < npar; ++p)
      for (int q = 0; q < npar; ++q) normal_matrix[p + q * npar] += double(x[p + i * npar]) * x[q + i * npar];
  const double varc = 1.0;
  // With varc equal to 1 the inverse is the covariance matrix as it stands; another varc in the
  // header would require scaling cov by it.
  std::vector<double> cov = inverse(normal_matrix, npar);

  {
    tal::FileUnit ws((dir / "case._ws").string());
    for (int i = 0; i < ndat; ++i) {
      // The numbering runs on through the prior equations: with 10 observations and 2 of them, the
      // last names are OBS11 and OBS12.
      const std::string name = "OBS" + std::to_string(i + 1);
      tal::write(ws, kResidual,
                 {static_cast<float>(10.0 + normal(gen)), static_cast<float>(normal(gen)), (i % 5) + 1,
                  std::string_view(name)});
    }
  }

  // This unit stays open to the end of main, and the order of the writes below is the order of the
  // sections in the data set.
  tal::FileUnit rs((dir / "case._rs").string());
  tal::write(rs, kHeader, {npar, nobs, nh, nqt, npri, nprf, nsets, 7, varc, 1.0f, kprir, kprsim, krdet, krdcv});
  {
    std::vector<std::string> names;
    for (int p = 0; p < npar; ++p) names.push_back("PAR" + std::to_string(p + 1));
    std::vector<Value> v(names.begin(), names.end());
    tal::write(rs, kNames, v);
  }
  for (int i = 0; i < npar; ++i) {
    std::vector<Value> v;
    // Only the upper triangle is written, each row from its diagonal on: 3 parameters give rows of
    // 3, 2 and 1 values.
    for (int j = i; j < npar; ++j) v.emplace_back(cov[i + j * npar]);
    tal::write(rs, kRow25, v);
  }
  // Unit weights: the sensitivities written are already the weighted ones.
  if (nh > 0) tal::write(rs, kRow15, std::vector<Value>(static_cast<size_t>(nh), Value(1.0f)));
  for (int i = 0; i < nqt; ++i) {
    std::vector<Value> v;
    for (int k = 0; k < nqt; ++k) v.emplace_back(i == k ? 1.0f : 0.0f);
    tal::write(rs, kRow15, v);
  }
  for (int i = 0; i < nobs; ++i) {
    std::vector<Value> v;
    for (int p = 0; p < npar; ++p) v.emplace_back(x[p + i * npar]);
    tal::write(rs, kRow15, v);
  }
  for (int k = 0; k < npri; ++k) {
    std::vector<Value> v;
    // Prior equations follow the observations in x, so with nobs 10 the second one (k = 1) is row
    // 11. A 1 is appended after its npar coefficients.
    for (int p = 0; p < npar; ++p) v.emplace_back(x[p + (nobs + k) * npar]);
    v.emplace_back(1.0f);
    tal::write(rs, kRow15x8, v);
  }
  if (nprf > 0) {
    std::vector<Value> v;
    // Parameter numbers count from 1 and wrap around when nprf exceeds npar: npar 3 and nprf 4
    // give 1, 2, 3, 1.
    for (int k = 0; k < nprf; ++k) v.emplace_back(static_cast<std::int32_t>(k % npar + 1));
    tal::write(rs, kInts, v);
    for (int i = 0; i < nprf; ++i) {
      std::vector<Value> row;
      for (int k = 0; k < nprf; ++k) row.emplace_back(i == k ? 1.0f : 0.0f);
      tal::write(rs, kRow15x8, row);
    }
  }
  if (krdet > 0) {
    std::vector<Value> v;
    for (int i = 0; i < nobs; ++i) v.emplace_back(static_cast<float>(0.1 * normal(gen)));
    tal::write(rs, kFree, v);
  }
  if (krdcv > 0) {
    for (int i = 0; i < nobs; ++i) {
      std::vector<Value> v;
      // The divisor has to be 10.0: an integer division would make all distances below 10 count as
      // zero. The value is 1 on the diagonal and about 0.37 ten observations away, and both
      // triangles are written.
      for (int j = 0; j < nobs; ++j) v.emplace_back(static_cast<float>(std::exp(-std::abs(i - j) / 10.0)));
      tal::write(rs, kFree, v);
    }
  }
  return 0;
}
