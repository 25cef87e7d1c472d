#pragma once
// The symmetry of the weight factor matrix WTPS of the prior equations with
// a full weight matrix (record R8b of OUTNAM._rs). The weighting puts column
// i of WTPS into the weighted sensitivities of equation i, so the weight
// matrix that it implies is WTPS WTPS'. A symmetric factor (the symmetric
// square root that model runs write) is applied as given; any other factor
// is applied as its transpose, and the analyses then disagree with the
// other programs. Such a factor is used all the same (the reports stay as
// they are), with one warning on standard error, from quelt2-2k and from
// every tool that reads the data set through its readers.

#include <cstddef>
#include <string>
#include <vector>

namespace quelt {

// The pair of entries that differs most from its mirror image.
struct Asymmetry {
  bool found = false;     // some pair differs by more than rounding
  double difference = 0;  // the largest abs(a(i,j) - a(j,i))
  int i = 0, j = 0;       // its rows, i < j, counted from 1
};

// a is n x n, stored by columns. A pair differs by more than rounding when
// abs(a(i,j) - a(j,i)) exceeds 4 x 2**-24 times max(abs(a(i,j)), abs(a(j,i)))
// and 4 x 2**-24 times the largest abs(a) of the matrix: a few units of the
// last place of a single-precision value, so a symmetric matrix written with
// seven digits passes, and so do entries that are small beside the others.
// Of equal differences the first pair, by rows then columns, is given.
Asymmetry find_asymmetry(const std::vector<float>& a, std::size_t n);

// The warning, without the program's name, for WTPS read from `file`,
// lines first to last.
std::string asymmetry_warning(const Asymmetry& s, const std::string& file, long first, long last);

// Writes the warning on standard error when WTPS (nprf x nprf) is not symmetric.
void warn_if_not_symmetric(const std::vector<float>& WTPS, int nprf, const std::string& file, long first, long last);

}  // namespace quelt
