#pragma once
/*
 * Weighting, hat matrix and the statistics of the weighted residuals.
 *
 * With weighted sensitivities X (NPAR x NDAT) and COV = VARC (X X^T)^-1,
 *
 *   R = X^T COV X / VARC                  (the hat matrix, symmetric)
 *   EM = sum(E) / NDAT,   SSQ = sum(E^2)
 *   SLP = (sum(E F) - EM sum(F)) / sum((F - Fbar)^2)
 *   QINT = |R E|^2                        (intrinsic nonlinearity)
 *
 * The square root S of the error covariance V is weighted from the left,
 * S_w = Ws S with Ws = diag(W, WQ), so that S_w z has the covariance
 * Ws V Ws' of the weighted errors. Then R becomes I - R, the plotting
 * positions are FRQ_i = (i - 0.5) / NDAT with their normal scores, and E is
 * sorted with its names and symbols.
 */

#include "quelt/datasets.hpp"
#include "quelt/hat_columns.hpp"
#include "quelt/kernel.hpp"
#include "quelt/report.hpp"

namespace quelt {

// The routines below come in the build's form; a test may name either. The
// fast forms split their work over up to `threads` threads (this one
// included) and give the same bits as the plain loops for any count.

// Brings sensitivities, true errors and the error-covariance square root to
// the weighted scale and builds the prior columns of X.
template <Kernel K = kKernel>
void weight(const Header& h, Arrays& a, int threads = 1);

// R = hat matrix of the weighted regression.
template <Kernel K = kKernel>
void hat_matrix(Arrays& a, double varc, int threads = 1);

// EM, SSQ, SLP and QINT, with E in reading order.
template <Kernel K = kKernel>
Statistics residual_statistics(const Arrays& a, int threads = 1);

// The same with the hat matrix formed from `hat` a panel of columns at a
// time (R not held): the same bits.
Statistics residual_statistics(const Arrays& a, const HatColumns& hat, int threads = 1);

// R = I - R.
template <Kernel K = kKernel>
void identity_minus_hat(Arrays& a, int threads = 1);

// FRQ in percent, BUFF2 the normal scores, DM and DV zero.
void plotting_positions(Arrays& a);

// Exchange sort of E (only a strictly smaller value is exchanged), carrying
// DID1 and ISYM1 along. The fast form makes the same exchanges but finds
// each by a search of a tree, about NDAT log NDAT steps in all.
template <Kernel K = kKernel>
void sort_residuals(Arrays& a);

}  // namespace quelt
