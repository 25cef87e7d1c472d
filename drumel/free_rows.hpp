#pragma once
// Fast reading of the free-form statements at the end of the data set: the
// rows of the error covariance matrix and the prediction moments, which make
// up nearly all of a large file.
//
// A view of the file (file_view.hpp) goes on from the line after the last
// one that the data set's reader has read, in large blocks. The complete lines of a block are
// split at line ends into parts that worker threads count and convert (the
// same conversion as the free-form reader's); the statements are then found
// from the counts of the lines in file order, and their values copied into
// place. A statement whose values are separated by blanks and line ends
// only (no commas, slashes or repeat counts) is read so. Any other
// statement, a value that does not convert, or an early end of the file hands
// the statement, and every later one, to the data set's own reader and its
// free-form reader, which brings the same values and the same diagnostics;
// so does a line longer than that reader holds, which is never kept whole.
//
// Invariants:
// - Until the hand-over the data set's reader reads nothing: it stands at
//   the line where the view began, and the view at or after it (checked).
// - At the hand-over that reader goes past the lines the view has read, and
//   the view is closed; from then on every statement is that reader's.

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "common/input/file_view.hpp"
#include "common/input/line_reader.hpp"

namespace drumel {

class FreeRows {
 public:
  // Goes on after the lines that `reference` has read so far, in blocks of
  // `block` bytes at first (a block grows to hold a statement), whose lines
  // are converted by tasks of about `part` bytes each.
  explicit FreeRows(tal::LineReader& reference, size_t block = size_t{2} << 20, size_t part = size_t{64} << 10);
  ~FreeRows();
  FreeRows(const FreeRows&) = delete;
  FreeRows& operator=(const FreeRows&) = delete;

  // n statements of n values: statement i gives V(i,1) to V(i,n), V by columns.
  void read_rows(std::span<double> V, size_t n);
  // The same into an empty V that grows with the rows read (a row is
  // allocated once its text is found), stored by columns at the end.
  void append_rows(std::vector<double>& V, size_t n);
  // One statement: VP, then CP(1) to CP(size).
  void read_moments(float& VP, std::span<float> CP);
  // Every statement the run needs is read: warns of lines left over.
  void finish();

 private:
  // A statement found in the block: its bytes (up to the end of its last
  // line) and the number of lines consumed after it.
  struct Found {
    size_t begin = 0, end = 0;
    long lines_after = 0;
  };
  enum class Scan { Found, NeedMore, Reference };
  // Where the rows go: into a matrix of fixed size stored by columns, or
  // appended row after row to a growing one.
  struct Rows {
    std::span<double> fixed;
    std::vector<double>* grown = nullptr;
    size_t n = 0;
    size_t size = 0;  // rows made room for
    // Makes room for the rows before `rows`; the rows from `rows` on get
    // their value before the read back (zero) or are given up. A growing
    // matrix may hold more rows than that (see grow) until `finish`.
    void resize(size_t rows);
    // A growing matrix: room (zero) for `rows` rows ahead of their values,
    // while no other task touches the matrix, so that the memory is taken
    // while the text is converted.
    void grow(size_t rows);
    // A growing matrix: exactly the `rows` rows read.
    void finish(size_t rows);
    double* first(size_t row) { return grown ? grown->data() + row * n : fixed.data() + row; }
    size_t stride() const { return grown ? 1 : n; }
  };
  void read_rows(Rows& rows);

  // The fast attempts, which read in the view only: the number of the first
  // rows, each a plain statement, stored; whether the statement of moments
  // was plain and stored.
  size_t convert_rows(Rows& rows);
  bool convert_moments(float& VP, std::span<float> CP);

  Scan scan(size_t count, size_t& pos, long& line, Found& f) const;
  // Lets the reference reader go on from the line the view has reached; the
  // view is closed, and every later statement is the reference's.
  void hand_over();
  // Converts the values of a statement to out[0], out[1], ...
  template <typename T>
  bool convert(const Found& f, T* out, size_t count) const;

  tal::LineReader& ref_;
  tal::FileView view_;
  bool reference_ = false;  // every statement from here on goes to the reference reader
  size_t part_;
};

}  // namespace drumel
