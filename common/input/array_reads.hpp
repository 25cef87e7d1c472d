#pragma once
// The read statements that fill arrays (lists of values, the columns and
// the rows of a matrix, lists of names), each array growing with the values
// read. A count in a header is only a claim until the file holds the values: an array filled by a read statement
// is lengthened value by value, so that no allocation is much larger than
// the data read so far, and a file that ends early fails at its end, not in
// the memory of the machine.

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "common/input/fields.hpp"

namespace tal {

// Appends `n` values of the statement `r` (a FormatReader or a FreeReader)
// to `v`. A value left unchanged by a free-form read (a null value) is 0.
template <typename Reader, typename T>
void append_values(Reader& r, std::vector<T>& v, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    T x{};
    r.get(x);
    v.push_back(x);
  }
}

// One formatted read statement of `n` values appended to `v`: the list
// continues over as many lines as the layout needs.
template <typename T>
void read_appending(LineReader& in, const Layout& layout, std::vector<T>& v, size_t n) {
  FormatReader r(in, layout);
  append_values(r, v, n);
  r.finish();
}

// The same in place of the values in `v`.
template <typename T>
void read_replacing(LineReader& in, const Layout& layout, std::vector<T>& v, size_t n) {
  v.clear();
  read_appending(in, layout, v, n);
}

// One formatted read statement whose first `n` values are appended to `v`
// and the next `m` to `u` (a prior equation: its sensitivities, then its
// weight).
template <typename T, typename U>
void read_appending(LineReader& in, const Layout& layout, std::vector<T>& v, size_t n, std::vector<U>& u, size_t m) {
  FormatReader r(in, layout);
  append_values(r, v, n);
  append_values(r, u, m);
  r.finish();
}

// `count` read statements of `n` values each, in place of the values in
// `v`: one column of a matrix stored by columns a statement.
template <typename T>
void read_columns(LineReader& in, const Layout& layout, std::vector<T>& v, size_t count, size_t n) {
  v.clear();
  for (size_t k = 0; k < count; ++k) read_appending(in, layout, v, n);
}

// `n` read statements of `n` values each, the rows of a square matrix, in
// place of the values in `v`, which then holds the matrix stored by columns.
template <typename T>
void read_square_by_rows(LineReader& in, const Layout& layout, std::vector<T>& v, size_t n);

// One formatted read statement of `n` names of `len` characters, in place of
// those in `names`.
inline void read_names(LineReader& in, const Layout& layout, std::vector<std::string>& names, size_t n, size_t len) {
  names.clear();
  FormatReader r(in, layout);
  for (size_t k = 0; k < n; ++k) {
    std::string name(len, ' ');
    r.get(Chars{&name, len});
    names.push_back(std::move(name));
  }
  r.finish();
}

// The transposition of an n x n matrix in tiles of kTransposeTile square:
// transpose_tile_row(v, n, t) swaps the tiles of row t on and above the
// diagonal with their mirrors, so that different rows of tiles never touch
// the same elements.
inline constexpr size_t kTransposeTile = 64;

template <typename T>
void transpose_tile_row(std::vector<T>& v, size_t n, size_t t) {
  const size_t i0 = t * kTransposeTile, i1 = std::min(n, i0 + kTransposeTile);
  for (size_t j0 = i0; j0 < n; j0 += kTransposeTile)
    for (size_t i = i0; i < i1; ++i)
      for (size_t j = std::max(j0, i + 1); j < std::min(n, j0 + kTransposeTile); ++j)
        std::swap(v[i + j * n], v[j + i * n]);
}

// Transposes the n x n matrix `v` in place: rows read in turn become the
// columns of a matrix stored by columns.
template <typename T>
void transpose_square(std::vector<T>& v, size_t n) {
  for (size_t t = 0; t * kTransposeTile < n; ++t) transpose_tile_row(v, n, t);
}

template <typename T>
void read_square_by_rows(LineReader& in, const Layout& layout, std::vector<T>& v, size_t n) {
  read_columns(in, layout, v, n, n);
  transpose_square(v, n);
}

}  // namespace tal
