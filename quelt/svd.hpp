#pragma once
/*
 * Symmetric square root of the observation error covariance matrix.
 *
 * With the eigen-decomposition V = Z diag(lambda) Z^T (Z orthogonal, column j
 * the eigenvector of lambda_j),
 *
 *   V^1/2 = Z diag(sqrt(lambda)) Z^T,   V^1/2 V^1/2 = V.
 *
 * Two stages find Z and lambda: Householder reflections P_k = I - u u^T / H
 * reduce V to a tridiagonal T = Q^T V Q with Q = P_n ... P_2 accumulated
 * (ssvd1); the QL algorithm with implicit Wilkinson shifts diagonalises T by
 * plane rotations, T = G diag(lambda) G^T, so Z = Q G (ssvd2). The sub-diagonal
 * of T is held in single precision throughout, everything else of the two
 * stages in double; the square root is assembled in single precision (ssvd3).
 *
 * Matrices are stored by columns: element (i, j), 1-based, of a matrix with
 * leading dimension np is entry (i - 1) + (j - 1) np of its span. Only the
 * lower triangle of V (i >= j) enters the decomposition.
 */

#include <functional>
#include <span>
#include <string>

#include "common/runtime/output_units.hpp"
#include "quelt/kernel.hpp"

namespace quelt {

enum class SvdFault {
  none,
  non_finite,         // an element of V is not a finite number
  overflow,           // values beyond single precision appeared in the tridiagonal form
  no_convergence,     // an eigenvalue was not found in 1000 QL steps
  not_semi_definite,  // an eigenvalue below -1.0E-6 times the largest
};

struct SvdResult {
  SvdFault fault = SvdFault::none;
  int row = 0;  // non_finite: 1-based element (row, col) of V
  int col = 0;
  int eigenvalue = 0;    // no_convergence: 1-based number of the eigenvalue
  double value = 0.0;    // non_finite: the element; not_semi_definite: the most negative eigenvalue
  double largest = 0.0;  // not_semi_definite: the largest eigenvalue
};

// Called once for an eigenvalue whose QL iteration count reaches 30.
using IterationWarning = std::function<void()>;

// The program's warning: writes " TOO MANY ITERATIONS" list-directed to the
// console and, when `interactive`, waits for one typed line (end of input
// goes on as well).
IterationWarning console_iteration_warning(tal::Console& console, bool interactive = tal::input_is_interactive());

// Replaces the n x n part of `v` by its symmetric square root. `buff1` (np x np)
// receives the eigenvectors and `buff3` (np) the square roots of the eigenvalues;
// an eigenvalue in [-1.0E-6 largest, 0) is rounding noise and counts as zero.
// On a fault `v` is left unchanged and the result says what went wrong.
template <Kernel K = kKernel>
SvdResult svd(int n, std::span<float> v, std::span<double> buff1, std::span<double> buff3, int np,
              const IterationWarning& warn, int threads = 1);

// The stop message for a fault, e.g. for tal::stop_message(..., tal::kStatusWrong).
std::string svd_fault_message(const SvdResult& result);

// Householder tridiagonalisation of the symmetric a (lower triangle used): on
// return d holds the diagonal, e(2..n) the sub-diagonal with e(1) = 0, and a
// the accumulated orthogonal transformation.
template <Kernel K = kKernel>
void ssvd1(std::span<double> a, int n, int np, std::span<double> d, std::span<float> e, int threads = 1);

// QL with implicit shifts on the tridiagonal (d, e) from ssvd1, with z on entry
// the transformation of ssvd1. On return d holds the eigenvalues (unordered) and
// column j of z the eigenvector of d(j); e is destroyed. An eigenvalue whose
// count reaches 30 steps calls `warn` once and the iteration goes on; one not
// found in 1000 steps ends it: the result is its 1-based number, or 0 when
// every eigenvalue was found.
template <Kernel K = kKernel>
int ssvd2(std::span<double> d, std::span<float> e, int n, int np, std::span<double> z, const IterationWarning& warn,
          int threads = 1);

// v = z diag(d) z^T for the n x n parts, each element a single-precision
// running sum over k = 1 to n.
template <Kernel K = kKernel>
void ssvd3(int n, int np, std::span<const double> z, std::span<const double> d, std::span<float> v, int threads = 1);

// The routines come in the build's form; a test may name either. The plain
// form is the straight loops on one thread. The fast form shares the work of
// each stage among up to `threads` threads (this one included), a team kept
// for the whole of the Householder reduction and its accumulation: whole
// columns of both triangles for each fused update and product (one sync a
// step), or on one thread tiles of the lower triangle, each updated and
// summed in one pass; the columns of the accumulation, bands of rows of the
// rotations, blocks of rows of the square root. Every element gets the same
// operations in the same order as in the plain loops, so the results are the
// same bits for any count.

}  // namespace quelt
