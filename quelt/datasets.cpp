#include "quelt/datasets.hpp"

#include <algorithm>
#include <new>

#include "common/input/fields.hpp"
#include "common/report/layout.hpp"
#include "common/runtime/errors.hpp"
#include "common/runtime/memory.hpp"

namespace quelt {

namespace {

using tal::Chars;
using tal::FormatReader;
using tal::Layout;

const Layout kResidualLine(R"(2(G15.7,1X),I5,2X,A)");
const Layout kHeader(R"(7I5,I10,F25.0,F10.0,4I5)");
const Layout kParameterNames(R"(6(A10,1X))");
const Layout kCovarianceRow("16F25.0");
const Layout kValues16("16F15.0");
const Layout kValues8("8F15.0");
const Layout kIntegers16("16I5");

// The memory the arrays of a run need, in bytes.
double array_bytes(const Header& h) {
  const double npar = extent(h.NPAR), nobs = extent(h.NOBS), nqt = extent(h.NQT), npri = extent(h.NPRI),
               nprf = extent(h.NPRF);
  const double ndat = std::max(0.0, static_cast<double>(h.NOBS) + h.NPRI + h.NPRF);
  double floats = npar * ndat * 2 + nqt * nqt + npar * npri + nprf * nprf + ndat * ndat + ndat * 12 + nobs;
  double doubles = npar * npar;
  if (h.KRDCV > 0) {
    floats += nobs * nobs;
    doubles += nobs * nobs;
  }
  return floats * sizeof(float) + doubles * sizeof(double) + ndat * 2 * (32 + sizeof(std::int32_t)) +
         extent(h.NSETS) * sizeof(float);
}

}  // namespace

Header read_header(tal::LineReader& rs) {
  Header h;
  tal::read(rs, kHeader,
            {&h.NPAR, &h.NOBS, &h.NH, &h.NQT, &h.NPRI, &h.NPRF, &h.NSETS, &h.ISEED, &h.VARC, &h.VART,
             &h.KPRIR, &h.KPRSIM, &h.KRDET, &h.KRDCV});
  return h;
}


Arrays create_arrays(const Header& h) {
  Arrays a;
  a.npar = static_cast<int>(extent(h.NPAR));
  a.nobs = static_cast<int>(extent(h.NOBS));
  a.nh = static_cast<int>(extent(h.NH));
  a.nqt = static_cast<int>(extent(h.NQT));
  a.npri = static_cast<int>(extent(h.NPRI));
  a.nprf = static_cast<int>(extent(h.NPRF));
  const long long ndat = static_cast<long long>(h.NOBS) + h.NPRI + h.NPRF;
  const double bytes = array_bytes(h);
  const std::string counts = "NDAT = " + std::to_string(ndat) + " AND NPAR = " + std::to_string(a.npar);
  const auto too_large = [&] { tal::stop_not_enough_memory(counts, bytes); };
  if (ndat > 2000000000LL) too_large();
  tal::check_memory(counts, bytes);
  a.ndat = static_cast<int>(std::max(0LL, ndat));
  const size_t npar = extent(a.npar), nobs = extent(a.nobs), ndat_n = extent(a.ndat);
  try {
    a.PARNAM.assign(npar, std::string(10, ' '));
    a.COV.assign(npar * npar, 0.0);
    a.W.assign(extent(a.nh), 0.0f);
    a.WQ.assign(extent(a.nqt) * extent(a.nqt), 0.0f);
    a.X.assign(npar * ndat_n, 0.0f);
    a.PRM.assign(npar * extent(a.npri), 0.0f);
    a.WP.assign(extent(a.npri), 0.0f);
    a.NIPR.assign(extent(a.nprf), 0);
    a.WTPS.assign(extent(a.nprf) * extent(a.nprf), 0.0f);
    a.ET.assign(h.KRDET > 0 ? nobs : 0, 0.0f);
    if (h.KRDCV > 0) a.V.assign(nobs * nobs, 0.0f);
    a.F.assign(ndat_n, 0.0f);
    a.E.assign(ndat_n, 0.0f);
    a.ISYM.assign(ndat_n, 0);
    a.ISYM1.assign(ndat_n, 0);
    a.DID.assign(ndat_n, std::string(12, ' '));
    a.DID1.assign(ndat_n, std::string(12, ' '));
    a.R.assign(ndat_n * ndat_n, 0.0f);
    a.FRQ.assign(ndat_n, 0.0f);
    a.BUFF2.assign(ndat_n, 0.0f);
    a.DM.assign(ndat_n, 0.0f);
    a.DV.assign(ndat_n, 0.0f);
  } catch (const std::bad_alloc&) {
    too_large();
  } catch (const std::length_error&) {
    too_large();
  }
  return a;
}

void read_residuals(tal::LineReader& ws, Arrays& a) {
  for (int i = 0; i < a.ndat; ++i) {
    tal::read(ws, kResidualLine, {&a.F[i], &a.E[i], &a.ISYM[i], Chars{&a.DID[i], 12}});
    a.DID1[i] = a.DID[i];
    a.ISYM1[i] = a.ISYM[i];
  }
}

void read_parameter_names(tal::LineReader& rs, Arrays& a) {
  FormatReader r(rs, kParameterNames);
  for (std::string& name : a.PARNAM) r.get(Chars{&name, 10});
  r.finish();
}

void read_covariance(tal::LineReader& rs, Arrays& a) {
  const size_t n = extent(a.npar);
  for (size_t i = 0; i < n; ++i) {
    FormatReader r(rs, kCovarianceRow);
    for (size_t j = i; j < n; ++j) {
      double v = 0;
      r.get(v);
      a.COV[i + j * n] = v;
      a.COV[j + i * n] = v;
    }
    r.finish();
  }
}

void read_head_weights(tal::LineReader& rs, Arrays& a) {
  if (a.nh <= 0) return;
  FormatReader r(rs, kValues16);
  for (float& w : a.W) r.get(w);
  r.finish();
}

void read_full_weights(tal::LineReader& rs, Arrays& a) {
  const size_t n = extent(a.nqt);
  for (size_t i = 0; i < n; ++i) {
    FormatReader r(rs, kValues16);
    for (size_t k = 0; k < n; ++k) r.get(a.WQ[i + k * n]);
    r.finish();
  }
}

void read_sensitivities(tal::LineReader& rs, Arrays& a) {
  const size_t npar = extent(a.npar);
  for (size_t i = 0; i < extent(a.nobs); ++i) {
    FormatReader r(rs, kValues16);
    for (size_t j = 0; j < npar; ++j) r.get(a.X[j + i * npar]);
    r.finish();
  }
}

void read_prior(tal::LineReader& rs, Arrays& a) {
  const size_t npar = extent(a.npar);
  for (size_t i = 0; i < extent(a.npri); ++i) {
    FormatReader r(rs, kValues8);
    for (size_t j = 0; j < npar; ++j) r.get(a.PRM[j + i * npar]);
    r.get(a.WP[i]);
    r.finish();
  }
}

void read_full_weight_prior(tal::LineReader& rs, Arrays& a) {
  const size_t n = extent(a.nprf);
  if (n == 0) return;
  {
    FormatReader r(rs, kIntegers16);
    for (std::int32_t& k : a.NIPR) r.get(k);
    r.finish();
  }
  for (size_t i = 0; i < n; ++i) {
    FormatReader r(rs, kValues8);
    for (size_t k = 0; k < n; ++k) r.get(a.WTPS[i + k * n]);
    r.finish();
  }
}

void read_true_errors(tal::LineReader& rs, Arrays& a) {
  tal::FreeReader r(rs);
  for (float& e : a.ET) r.get(e);
}

void read_error_covariance(tal::LineReader& rs, Arrays& a) {
  const size_t n = extent(a.nobs);
  tal::FreeReader r(rs);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) r.get(a.V[i + j * n]);
}

}  // namespace quelt
