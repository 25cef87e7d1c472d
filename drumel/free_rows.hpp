#pragma once
// Fast reading of the free-form statements at the end of the data set: the
// rows of the error covariance matrix and the prediction moments, which make
// up nearly all of a large file.
//
// The file is read again from the line after the last one that the data
// set's reader has read, in large blocks. The complete lines of a block are
// split at line ends into parts that worker threads count and convert (the
// same conversion as the free-form reader's); the statements are then found
// from the counts of the lines in file order, and their values copied into
// place. A statement whose values are separated by blanks and line ends
// only (no commas, slashes or repeat counts) is read so. Any other
// statement, a value that does not convert, or an early end of the file hands
// the statement, and every later one, to the data set's own reader and its
// free-form reader, which brings the same values and the same diagnostics;
// so does a line longer than that reader holds, which is never kept whole.

#include <cstdio>
#include <span>
#include <string>
#include <vector>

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
  // line), its first line and the number of lines consumed after it.
  struct Found {
    size_t begin = 0, end = 0;
    long first_line = 0, lines_after = 0;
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

  Scan scan(size_t count, size_t& pos, long& line, Found& f);
  bool fill();
  // The block ends inside a line longer than a line reader holds.
  bool line_too_long() const;
  // Lets the reference reader go on from the first line of a statement.
  void hand_over(long first_line);
  // Converts the values of a statement to out[0], out[1], ...
  template <typename T>
  bool convert(const Found& f, T* out, size_t count) const;

  tal::LineReader& ref_;
  std::FILE* file_ = nullptr;
  bool reference_ = false;  // every statement from here on goes to the reference reader
  std::vector<char> buf_;
  size_t pos_ = 0, end_ = 0;  // unread bytes of the block
  size_t part_;
  bool eof_ = false;
  long line_ = 0;  // lines consumed
};

}  // namespace drumel
