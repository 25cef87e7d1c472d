#pragma once
/*
 * Standard normal distribution by linear interpolation in a table of 54 rows
 * (z_i, P_i), z from 0 to 5.5, P_i = Phi(z_i), Phi(z) = integral from -inf to z
 * of exp(-t^2 / 2) / sqrt(2 pi) dt. Between rows i and i+1:
 *
 *   Phi(z)      = P_i + (|z| - z_i) / (z_i+1 - z_i) * (P_i+1 - P_i)
 *   Phi^-1(p)   = z_i + (d - P_i)   / (P_i+1 - P_i) * (z_i+1 - z_i),  d = max(p, 1 - p)
 *
 * and the lower half follows from Phi(-z) = 1 - Phi(z). Beyond the last row,
 * |z| >= 5.5 has probability 1 (0 below zero) and d = 1 has deviate 5.5.
 */

namespace quelt {

// Cumulative probability of the deviate `z`. A `z` that is not a number
// stops the run ("ERROR IN UNORM -- U NOT FOUND").
float normal_probability(float z);

// The deviate whose cumulative probability is `p`. A `p` outside [0, 1] or not
// a number stops the run ("ERROR IN UNORM -- RNORM NOT FOUND").
float normal_deviate(float p);

}  // namespace quelt
