#pragma once
/*
 * The hat matrix H and identity minus hat, a panel of columns at a time,
 * from the work values T (T(p,i) = sum over k of X(k,i) COV(k,p), rounded to
 * single after every addition) and the weighted sensitivities X, in memory
 * of O(NDAT NPAR), for runs whose NDAT x NDAT matrix is not held:
 *
 *   H(j,i) = single(sum over p of T(p,max(i,j)) X(p,min(i,j)) / VARC)
 *   (I - H)(j,i) = -H(j,i),   (I - H)(i,i) = single(-H(i,i) + 1)
 *
 * Every element has the bits of the held matrix (the same products, summed
 * over p in order in double precision, the same reciprocal of VARC and the
 * same roundings), so the statistics, the simulation and the print read the
 * same numbers from either.
 */

#include <cstddef>
#include <vector>

#include "quelt/datasets.hpp"

namespace quelt {

class HatColumns {
 public:
  HatColumns() = default;
  // From the weighted X and COV of `a`; the work values on up to `threads`
  // threads.
  HatColumns(const Arrays& a, double varc, int threads);

  // Columns i0 .. i0+n-1 of H (identity_minus false) or of I - H, each of
  // NDAT values, `ld` apart in `out`.
  void columns(std::size_t i0, std::size_t n, bool identity_minus, float* out, std::size_t ld) const;

  std::size_t ndat() const { return ndat_; }

 private:
  std::size_t ndat_ = 0, npar_ = 0, ldt_ = 0;
  double rv_ = 0;
  // T and X by rows: tt_[i + p*ldt_] = T(p,i), xt_[i + p*ldt_] = X(p,i); the
  // rows past NDAT zero.
  std::vector<float> tt_, xt_;
};

// The bytes a HatColumns of these counts holds.
double hat_columns_bytes(double ndat, double npar);

}  // namespace quelt
