#pragma once
// A steady-state confined aquifer on a square finite-difference grid.
//
// Cells (i, j), i = 0..nx-1 from west to east, j = 0..ny-1 from south to north,
// side `cell`, thickness `thickness`. The west column holds a fixed head; the
// east column is crossed by a river with stage `stage(j)` that exchanges
// CRIV (h - stage) with every cell under it; the north and south sides are
// closed. Between neighbouring cells the conductance is the harmonic mean of
// the transmissivities, 2 b K1 K2 / (K1 + K2) on a square grid. The heads of
// the other cells solve the symmetric positive definite system
//
//   sum over neighbours c (h - h_n) + [east] CRIV (h - stage) = R(zone) cell^2,
//
// with the fixed heads of the west column moved to the right-hand side.
// Hydraulic conductivity and recharge are given by zone; the zones are
// oblique bands across the grid.

#include <vector>

namespace example {

struct AquiferInput {
  std::vector<double> k;         // hydraulic conductivity of each zone, m/d
  std::vector<double> recharge;  // recharge of each zone, m/d
  double criv = 0.0;             // riverbed conductance of one cell, m2/d
  double west_head = 0.0;        // fixed head of the west column, m
};

struct AquiferResult {
  std::vector<double> head;        // all cells, index i + nx j
  std::vector<double> river_gain;  // flow from the aquifer into the river, per row, m3/d
  std::vector<double> west_out;    // flow from the aquifer into the west boundary, per row, m3/d
};

class Aquifer {
 public:
  Aquifer(int nx, int ny, int zones);
  int nx() const { return nx_; }
  int ny() const { return ny_; }
  int zones() const { return zones_; }
  int zone(int i, int j) const { return zone_[i + nx_ * j]; }
  double stage(int j) const { return 96.0 + 0.3 * j; }
  double cell() const { return 500.0; }
  AquiferResult solve(const AquiferInput& in) const;

 private:
  int nx_, ny_, zones_;
  std::vector<int> zone_;
  double thickness_ = 20.0;
};

}  // namespace example
