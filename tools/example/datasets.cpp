/*
 * Turns a calibrated Run into text files in one directory. write_run hands the same read-only Run
 * to four writers, which pick their data with small helpers (column, row, head_weights, row_names)
 * and send it through line, ints and names to tal::write with a fixed layout. Data-set records
 * carry no tag, so a record is known only by its position and by the counts in the header before
 * it. Order, layouts and the conditions around optional blocks therefore form the file format and
 * must change together with whatever reads it.
 */
#include "tools/example/datasets.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "common/report/format.hpp"
#include "common/runtime/output_units.hpp"

namespace example {

namespace {

using tal::FileUnit;
using tal::Layout;
using tal::Value;

// Every real goes into its input field with a decimal point and as many
// digits as the field holds: a w-column field is written Gw.(w-6), which
// fits sign and exponent; double values of 25 columns get the 17 digits that
// identify a double.
const Layout kText("A");
const Layout kObsLine("A12,2X,G15.9,2X,G15.9");
const Layout kResidual("2(G15.9,1X),I5,2X,A");
// Must match the header written in residual_sets value by value: seven integers of 5 columns,
// iseed in 10, the reals varc and vart, then four switches.
const Layout kRsHeader("7I5,I10,G25.17,G10.4,4I5");
const Layout kNames10("6(A10,1X)");
const Layout kNames12("6(A12,1X)");
const Layout kRow25("16G25.17");
const Layout kRow15x16("16G15.9");
const Layout kRow15x8("8G15.9");
const Layout kRow13x6("6G13.7");
const Layout kRow13x8("8G13.7");
const Layout kInts5("16I5");
const Layout kInts10("8I10");
const Layout kFree("5(1X,G22.15)");
const Layout kB1Header("5I10,2G14.8");
const Layout kC1Header("6I10");
const Layout kFactors("6(1X,G13.7)");
const Layout kCfHeader("5I10,2G14.8,2I10");

// Passes the whole vector in one write, whatever its length. A vector longer than the repeat
// count, such as 20 values under 16G15.9, relies on the layout being reused for a further line as
// in a Fortran format.
void line(FileUnit& u, const Layout& l, const std::vector<double>& v) {
  std::vector<Value> vals(v.begin(), v.end());
  tal::write(u, l, vals);
}

void ints(FileUnit& u, const Layout& l, const std::vector<int>& v) {
  std::vector<Value> vals;
  for (int i : v) vals.emplace_back(static_cast<std::int32_t>(i));
  tal::write(u, l, vals);
}

// The values are views into the strings of v, so v has to stay alive until tal::write returns.
void names(FileUnit& u, const Layout& l, const std::vector<std::string>& v) {
  std::vector<Value> vals;
  for (const std::string& s : v) vals.emplace_back(std::string_view(s));
  tal::write(u, l, vals);
}

std::vector<double> column(const Mat& m, int j) {
  std::vector<double> c(m.rows());
  for (int i = 0; i < m.rows(); ++i) c[i] = m(i, j);
  return c;
}

std::vector<double> row(const Mat& m, int i) {
  std::vector<double> c(m.cols());
  for (int j = 0; j < m.cols(); ++j) c[j] = m(i, j);
  return c;
}

std::vector<double> head_weights(const Run& r, bool root) {
  std::vector<double> w;
  for (double s : r.sigma_h) w.push_back(root ? 1.0 / s : 1.0 / (s * s));
  return w;
}

// The suffix brings its own dot and is joined to the prefix before the directory is put in front,
// so prefix model and suffix ._ws give model._ws inside dir.
std::string file(const Run& r, const std::filesystem::path& dir, const char* suffix) {
  return (dir / (r.set.prefix + suffix)).string();
}

void name_and_obs(const Run& r, const std::filesystem::path& dir) {
  FileUnit nam(file(r, dir, ".nam"));
  tal::write(nam, kText, {"# NAME file of the example model run"});
  tal::write(nam, kText, {std::string_view("OBS   8  " + r.set.prefix + ".obs")});
  FileUnit obs(file(r, dir, ".obs"));
  tal::write(obs, kText, {"# OBS file: the output prefix, then name, observed value and standard deviation"});
  tal::write(obs, kText, {std::string_view(r.set.prefix)});
  for (int k = 0; k < r.nobs; ++k) {
    // Observations below nh have their deviation in sigma_h; the later ones get it from the
    // diagonal of the error covariance, which holds variances and so needs the root.
    const double sd = k < r.nh ? r.sigma_h[k] : std::sqrt(r.vtrue(k, k));
    tal::write(obs, kObsLine, {std::string_view(r.obsnam[k]), r.yobs[k], sd});
  }
}

// Observation names come first and prior names after them, the same order as the rows of fw and e,
// so one index serves all three in residual_sets.
std::vector<std::string> row_names(const Run& r) {
  std::vector<std::string> n(r.obsnam);
  n.insert(n.end(), r.prinam.begin(), r.prinam.end());
  return n;
}

void residual_sets(const Run& r, const std::filesystem::path& dir) {
  {
    FileUnit ws(file(r, dir, "._ws"));
    const std::vector<std::string> did = row_names(r);
    for (int i = 0; i < r.ndat; ++i) {
      // The symbol follows from the row's position alone. With nh 30, nobs 34 and npri 2, rows 0
      // to 29 get 1, rows 30 to 33 get 2, rows 34 and 35 get 3, and later rows get 4.
      const int sym = i < r.nh ? 1 : i < r.nobs ? 2 : i < r.nobs + r.npri ? 3 : 4;
      tal::write(ws, kResidual, {r.fw[i], r.e[i], static_cast<std::int32_t>(sym), std::string_view(did[i])});
    }
  }
  FileUnit rs(file(r, dir, "._rs"));
  const Settings& s = r.set;
  tal::write(rs, kRsHeader,
             {r.npar, r.nobs, r.nh, r.nqt, r.npri, r.nprf, s.nsets, s.iseed, r.varc, s.vart, s.kprir, s.kprsim,
              s.krdet, s.krdcv});
  names(rs, kNames10, r.parnam);
  // Only the upper triangle of the symmetric covariance is written, row by row from the diagonal:
  // three parameters give records of 3, 2 and 1 values.
  for (int i = 0; i < r.npar; ++i) {
    std::vector<double> v;
    for (int j = i; j < r.npar; ++j) v.push_back(r.cov(i, j));
    line(rs, kRow25, v);
  }
  // Without the test an empty vector would still go to tal::write; with it, nh = 0 adds no record
  // here.
  if (r.nh > 0) line(rs, kRow15x16, head_weights(r, true));
  for (int i = 0; i < r.nqt; ++i) line(rs, kRow15x16, row(r.wq_sqrt, i));
  for (int i = 0; i < r.nobs; ++i) line(rs, kRow15x16, column(r.x, i));
  // The root of the weight is appended to the coefficients of its equation, so the record has one
  // value more than prm has rows. In ._b1 the prior value and the unrooted weight follow instead.
  for (int k = 0; k < r.npri; ++k) {
    std::vector<double> v = column(r.prm, k);
    v.push_back(std::sqrt(r.wp[k]));
    line(rs, kRow15x8, v);
  }
  if (r.nprf > 0) {
    ints(rs, kInts5, r.nipr);
    for (int i = 0; i < r.nprf; ++i) line(rs, kRow15x8, row(r.wtp_sqrt, i));
  }
  if (s.krdet > 0) line(rs, kFree, r.head_bias);
  if (s.krdcv > 0)
    for (int i = 0; i < r.nobs; ++i) line(rs, kFree, row(r.vtrue, i));
}

void nonlinearity_sets(const Run& r, const std::filesystem::path& dir) {
  {
    FileUnit b1(file(r, dir, "._b1"));
    tal::write(b1, kB1Header, {r.npar, r.nobs, r.nqt, r.npri, r.nprf, r.varc, r.set.cfr});
    names(b1, kNames10, r.parnam);
    // Parameter sets are kept in the form the estimation works in; untransformed converts them for
    // the file, while simulate takes them unconverted.
    line(b1, kRow13x6, r.untransformed(r.beta));
    names(b1, kNames12, r.obsnam);
    line(b1, kRow13x6, r.fopt);
    line(b1, kRow13x6, r.yobs);
    if (r.nh > 0) line(b1, kRow15x8, head_weights(r, false));
    for (int i = 0; i < r.nqt; ++i) line(b1, kRow15x8, row(r.wq, i));
    for (int i = 0; i < r.nobs; ++i) line(b1, kRow13x6, column(r.x, i));
    for (int k = 0; k < r.npri; ++k) {
      std::vector<double> v = column(r.prm, k);
      v.push_back(r.prior_value[k]);
      v.push_back(r.wp[k]);
      line(b1, kRow15x8, v);
    }
    if (r.nprf > 0) {
      ints(b1, kInts10, r.nipr);
      line(b1, kRow13x6, r.bpri);
      for (int k = 0; k < r.nprf; ++k) line(b1, kRow13x6, column(r.wtp, k));
    }
    ints(b1, kInts10, r.ln);
  }
  {
    FileUnit b2(file(r, dir, "._b2"));
    for (const std::vector<double>& b : r.region_samples) {
      line(b2, kRow13x8, r.untransformed(b));
      const std::vector<double> f = r.simulate(b);
      // simulate returns the observations first and the interval quantities behind them; only the
      // first nobs values belong in this set.
      line(b2, kRow13x6, std::vector<double>(f.begin(), f.begin() + r.nobs));
    }
  }
  {
    FileUnit b3(file(r, dir, "._b3"));
    // The header is written even with no intervals, so that a reader finds noint = 0 and expects
    // nothing more.
    ints(b3, kC1Header, {r.noint, r.nhi, r.nqi, r.npi, r.set.ityp, r.set.idif});
    if (r.noint >= 1) {
      names(b3, kNames12, r.gnam);
      line(b3, kRow13x6, r.gopt);
      line(b3, kRow15x8, r.wg);
      for (int g = 0; g < r.noint; ++g) line(b3, kRow13x6, column(r.z, g));
      tal::write(b3, kFactors, std::vector<Value>(r.cc.begin(), r.cc.end()));
    }
  }
  FileUnit b4(file(r, dir, "._b4"));
  for (int g = 0; g < r.noint; ++g)
    for (int k = 0; k < 2; ++k) {
      const std::vector<double>& b = r.interval_samples[2 * g + k];
      // Two samples are stored in succession for an interval: interval g = 1 uses entries 2 and 3.
      line(b4, kRow13x8, r.untransformed(b));
      const std::vector<double> f = r.simulate(b);
      line(b4, kRow13x6, std::vector<double>(f.begin(), f.begin() + r.nobs));
      // The interval's own simulated value stands behind the observations: with nobs 34 and g = 2
      // it is f[36].
      tal::write(b4, kFree, {f[r.nobs + g]});
    }
}

void correction_set(const Run& r, const std::filesystem::path& dir) {
  FileUnit cf(file(r, dir, "._cf"));
  tal::write(cf, kCfHeader, {r.npar, r.nobs, r.nqt, r.npri, r.nprf, r.varc, r.ec, r.set.itrans});
  names(cf, kNames10, r.parnam);
  names(cf, kNames12, r.obsnam);
  if (r.nh > 0) line(cf, kRow15x8, head_weights(r, true));
  for (int i = 0; i < r.nqt; ++i) line(cf, kRow15x8, row(r.wq_sqrt, i));
  for (int i = 0; i < r.nobs; ++i) line(cf, kRow13x6, column(r.x, i));
  for (int k = 0; k < r.npri; ++k) {
    std::vector<double> v = column(r.prm, k);
    v.push_back(std::sqrt(r.wp[k]));
    line(cf, kRow15x8, v);
  }
  if (r.nprf > 0) {
    ints(cf, kInts10, r.nipr);
    for (int k = 0; k < r.nprf; ++k) line(cf, kRow13x6, column(r.wtp_sqrt, k));
  }
  const bool predict = r.set.ityp == 2;
  ints(cf, kC1Header, {r.noint, r.nhi, r.nqi, r.npi, r.set.ityp, r.set.idif});
  if (r.noint >= 1) {
    names(cf, kNames12, r.gnam);
    std::vector<double> wg;
    // This set takes roots of the interval weights, whereas ._b3 writes wg as it is.
    for (double w : r.wg) wg.push_back(std::sqrt(w));
    line(cf, kRow15x8, wg);
    for (int g = 0; g < r.noint; ++g) line(cf, kRow13x6, column(r.z, g));
  }
  if (r.set.itrans == 1) {
    for (int i = 0; i < r.nobs; ++i) line(cf, kFree, row(r.vtrue, i));
    // These records are added only for prediction intervals (ityp 2), inside the itrans = 1 block:
    // one per interval, with vp[g] first and then nobs values from column g of cp.
    if (r.noint >= 1 && predict)
      for (int g = 0; g < r.noint; ++g) {
        std::vector<double> v{r.vp[g]};
        for (int i = 0; i < r.nobs; ++i) v.push_back(r.cp(i, g));
        line(cf, kFree, v);
      }
  }
}

}  // namespace

// The writers open separate files and do not depend on each other's order. Nothing here creates
// dir; main does so before the call.
void write_run(const Run& r, const std::filesystem::path& dir) {
  name_and_obs(r, dir);
  residual_sets(r, dir);
  nonlinearity_sets(r, dir);
  correction_set(r, dir);
}

}  // namespace example
