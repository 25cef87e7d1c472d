#pragma once
// The weighting of the regression's quantities with the square roots of the
// weights: the heads by their individual factors WH, the other observations
// by the square root WQ of their full weight matrix, the prior equations by
// WP, and the full-weight-matrix prior equations by the rows of WTP.
//
// With Ws the block-diagonal matrix diag(WH) + WQ, the weighted sensitivities
// of the observations are Ws x (per parameter), the weighted error covariance
// is Ws V Ws' and the weighted prediction moments are Ws CP. Sums of products
// are formed in double precision, in ascending order of their index.

#include <cstdint>
#include <span>

#include "drumel/kernel.hpp"

namespace drumel {

// X (NPAR x NDAT): weighted in place; the columns of the full-weight-matrix
// prior equations are formed from WTP and NIPR (assigned, a later entry of
// NIPR naming the same parameter wins). D: work space of NPAR x NQT or more.
void TRANSX(int NDAT, int NOBS, int NH, int NQT, int NPRI, int NPRF, int NPAR, std::span<float> X,
            std::span<const float> WH, std::span<const float> WQ, std::span<const float> WP, std::span<const float> WTP,
            std::span<const std::int32_t> NIPR, std::span<double> D);

// V ((NH+NQT) x (NH+NQT)) becomes Ws V Ws'. The head block and the coupling
// blocks are read from their upper parts (rows 1 to NH), the other block from
// all of it; the result is symmetric.
// The form is the build's; a test may name either.
template <Kernel K = kKernel>
void TRANSV(int NH, int NQT, std::span<double> V, std::span<const float> WH, std::span<const float> WQ);

// CP (NOBS) becomes Ws CP.
void TRANSCP(int NOBS, int NH, int NQT, std::span<float> CP, std::span<const float> WH, std::span<const float> WQ);

}  // namespace drumel
