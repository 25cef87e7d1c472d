/*
 * Maps grid cells to zones and solves for the steady heads. The constructor fixes the zone map;
 * solve assembles a linear system for the cells east of the fixed column, factors it and spreads
 * the solution over the full grid. The boundary flows then follow from those heads with the same
 * conductances and river term.
 */
#include "tools/example/aquifer.hpp"

#include <algorithm>

#include "tools/example/numerics.hpp"

namespace example {

Aquifer::Aquifer(int nx, int ny, int zones) : nx_(nx), ny_(ny), zones_(zones), zone_(nx * ny) {
  // The largest i + 0.4 j stays below span: with 12 by 8 cells and 3 zones, cell (11, 7) gives 3 *
  // 13.8 / 15.2 = 2.72, so zone 2.
  const double span = nx + 0.4 * ny;
  for (int j = 0; j < ny; ++j)
    for (int i = 0; i < nx; ++i)
      zone_[i + nx * j] = std::min(zones - 1, static_cast<int>(zones * (i + 0.4 * j) / span));
}

AquiferResult Aquifer::solve(const AquiferInput& in) const {
  const int na = nx_ - 1;  // active cells per row: the west column is fixed
  const int n = na * ny_;
  auto id = [&](int i, int j) { return (i - 1) + na * j; };
  auto cond = [&](int i1, int j1, int i2, int j2) {
    const double k1 = in.k[zone(i1, j1)], k2 = in.k[zone(i2, j2)];
    return 2.0 * thickness_ * k1 * k2 / (k1 + k2);
  };
  // Only the lower triangle is filled; its farthest entry, the cell to the south, lies na columns
  // back, which sets the band.
  BandCholesky a(n, na);
  std::vector<double> rhs(n, 0.0);
  const double area = cell() * cell();
  for (int j = 0; j < ny_; ++j)
    for (int i = 1; i < nx_; ++i) {
      const int p = id(i, j);
      rhs[p] += in.recharge[zone(i, j)] * area;
      const double cw = cond(i - 1, j, i, j);
      a.at(p, p) += cw;
      if (i == 1) rhs[p] += cw * in.west_head;
      else a.at(p, id(i - 1, j)) -= cw;
      if (i + 1 < nx_) a.at(p, p) += cond(i, j, i + 1, j);
      if (j > 0) {
        const double cs = cond(i, j - 1, i, j);
        a.at(p, p) += cs;
        a.at(p, id(i, j - 1)) -= cs;
      }
      if (j + 1 < ny_) a.at(p, p) += cond(i, j, i, j + 1);
      if (i == nx_ - 1) {
        a.at(p, p) += in.criv;
        rhs[p] += in.criv * stage(j);
      }
    }
  a.factor();
  const std::vector<double> h = a.solve(rhs);
  AquiferResult r;
  r.head.assign(nx_ * ny_, in.west_head);
  for (int j = 0; j < ny_; ++j)
    for (int i = 1; i < nx_; ++i) r.head[i + nx_ * j] = h[id(i, j)];
  r.river_gain.resize(ny_);
  r.west_out.resize(ny_);
  for (int j = 0; j < ny_; ++j) {
    r.river_gain[j] = in.criv * (r.head[nx_ - 1 + nx_ * j] - stage(j));
    r.west_out[j] = cond(0, j, 1, j) * (r.head[1 + nx_ * j] - in.west_head);
  }
  return r;
}

}  // namespace example
