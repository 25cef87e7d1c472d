#include "drumel/datasets.hpp"

#include "common/input/fields.hpp"
#include "common/report/layout.hpp"

namespace drumel {

namespace {

using tal::Chars;
using tal::FormatReader;
using tal::Layout;

const Layout kHeader("5I10,2F14.0,2I10");
const Layout kNames10("6(A10,1X)");
const Layout kNames12("6(A12,1X)");
const Layout kValues8("8F15.0");
const Layout kValues6("6F13.0");
const Layout kIntegers8("8I10");
const Layout kIntervalHeader("6I10");

// One statement that reads `n` values of `a` starting at `first`, `step` apart.
void read_values(tal::LineReader& cf, const Layout& layout, float* first, size_t n, size_t step) {
  FormatReader r(cf, layout);
  for (size_t k = 0; k < n; ++k) r.get(first[k * step]);
  r.finish();
}

void read_names(tal::LineReader& cf, const Layout& layout, std::vector<std::string>& names, size_t len) {
  FormatReader r(cf, layout);
  for (std::string& name : names) r.get(Chars{&name, len});
  r.finish();
}

}  // namespace

Header read_header(tal::LineReader& cf) {
  Header h;
  tal::read(cf, kHeader, {&h.NPAR, &h.NOBS, &h.NQT, &h.NPRI, &h.NPRF, &h.VARC, &h.EC, &h.ITRANS});
  return h;
}

void read_names(tal::LineReader& cf, DataSet& s) {
  read_names(cf, kNames10, s.PARNAM, 10);
  read_names(cf, kNames12, s.OBSNAM, 12);
}

void read_head_weights(tal::LineReader& cf, DataSet& s) {
  if (s.nh >= 1) read_values(cf, kValues8, s.WH.data(), s.WH.size(), 1);
}

void read_full_weights(tal::LineReader& cf, DataSet& s) {
  const size_t n = extent(s.nqt);
  for (size_t i = 0; i < n; ++i) read_values(cf, kValues8, s.WQ.data() + i, n, n);
}

void read_sensitivities(tal::LineReader& cf, DataSet& s) {
  const size_t npar = extent(s.npar);
  for (size_t j = 0; j < extent(s.nobs); ++j) read_values(cf, kValues6, s.X.data() + j * npar, npar, 1);
}

void read_prior(tal::LineReader& cf, DataSet& s, int i) {
  const size_t npar = extent(s.npar);
  FormatReader r(cf, kValues8);
  float* x = s.X.data() + (static_cast<size_t>(s.nobs) + static_cast<size_t>(i)) * npar;
  for (size_t k = 0; k < npar; ++k) r.get(x[k]);
  r.get(s.WP[static_cast<size_t>(i)]);
  r.finish();
}

void read_prior_parameters(tal::LineReader& cf, DataSet& s) {
  FormatReader r(cf, kIntegers8);
  for (std::int32_t& k : s.NIPR) r.get(k);
  r.finish();
}

void read_prior_weights(tal::LineReader& cf, DataSet& s) {
  const size_t n = extent(s.nprf);
  for (size_t i = 0; i < n; ++i) read_values(cf, kValues6, s.WTP.data() + i * n, n, 1);
}

IntervalHeader read_interval_header(tal::LineReader& cf) {
  IntervalHeader h;
  tal::read(cf, kIntervalHeader, {&h.NOINT, &h.NHI, &h.NQI, &h.NPI, &h.ITYP, &h.IDIF});
  return h;
}

void read_interval_names(tal::LineReader& cf, DataSet& s) { read_names(cf, kNames12, s.GNAM, 12); }

void read_interval_weights(tal::LineReader& cf, DataSet& s) {
  read_values(cf, kValues8, s.WG.data(), s.WG.size(), 1);
}

void read_interval_sensitivities(tal::LineReader& cf, DataSet& s) {
  const size_t npar = extent(s.npar);
  for (size_t i = 0; i < extent(s.noint); ++i) read_values(cf, kValues6, s.Z.data() + i * npar, npar, 1);
}

void read_error_covariance(tal::LineReader& cf, DataSet& s) {
  const size_t n = extent(s.nobs);
  for (size_t i = 0; i < n; ++i) {
    tal::FreeReader r(cf);
    for (size_t j = 0; j < n; ++j) r.get(s.V[i + j * n]);
  }
}

void read_prediction_moments(tal::LineReader& cf, int nobs, float& VP, std::vector<float>& CP) {
  tal::FreeReader r(cf);
  r.get(VP);
  for (size_t i = 0; i < extent(nobs); ++i) r.get(CP[i]);
}

}  // namespace drumel
