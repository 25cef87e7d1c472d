#pragma once
// The hat matrix of the weighted regression. With the weighted sensitivities
// as the columns of X (NPAR x NDAT), D = (X X')^-1 X and H = X' D. The normal
// matrix is scaled to a unit diagonal, C = S^-1 X X' S^-1 with S the square
// roots of its diagonal, factored once, and every column of D is solved as
// S^-1 C^-1 S^-1 x_h.
//
// The degree-of-freedom sums use the elements h = sum_k X(k,e) D(k,f) of H,
// each formed with its running sum rounded to single precision after every
// term:
//   DFC = NOBS - (sum of the observation block of H)
//   DFU = NOBS - (trace of the observation block)
//   DFP = NPRT - (trace of the prior block)
// all summed in single precision, row by row.

#include <span>

#include "common/numeric/solve.hpp"
#include "drumel/kernel.hpp"

namespace drumel {

struct HatSums {
  float DFC = 0, DFU = 0, DFP = 0;
};

// Why the normal matrix is singular: the parameter (1 to NPAR) and its pivot,
// for a parameter without any weighted sensitivity its diagonal element of
// the unscaled normal matrix.
struct Singular {
  tal::SolvePivot pivot;
  bool no_sensitivity = false;
};

// Fills D (NPAR x NDAT). False when the scaled normal matrix is singular:
// a parameter whose weighted sensitivities are all zero, or a pivot below the
// solver's threshold; `why`, when given, then says which.
bool solve_normal_equations(int NPAR, int NDAT, std::span<const float> X, std::span<double> D, Singular* why = nullptr);

// DFP.
float prior_sum(int NPAR, int NDAT, int NOBS, int NPRT, std::span<const float> X, std::span<const double> D);

// DFC and DFU, storing the observation block in CF (NOBS x NOBS).
void observation_block(int NPAR, int NOBS, std::span<const float> X, std::span<const double> D, std::span<double> CF,
                       float& DFC, float& DFU);

// The sum of V(j,i) CF(i,j) over i, then j, rounded to single precision after
// every term, starting from `A`.
float trace_product(int NOBS, std::span<const double> V, std::span<const double> CF, float A);

// DFC and DFU, and (when V is not empty) trace_product(NOBS, V, CF, A), with
// the same values and sums in the same order, without storing the block.
void observation_sums(int NPAR, int NOBS, std::span<const float> X, std::span<const double> D,
                      std::span<const double> V, float& DFC, float& DFU, float& A);

}  // namespace drumel
