#pragma once
// Long lists of reals in fixed fields, k fields of w columns a line (a layout
// such as 6F13.0), converted on several threads. The fields are those of the
// layout: a layout of any other form is read by the file's own reader alone.
//
// A view of the file (file_view.hpp) finds the lines of a list, which worker
// threads split among them and convert, each field by the field rules. When every field of the list is a plain value
// (it converts, and no blank stands between two of its characters), the lines are read past in the file's own reader
// and the values are those. Otherwise (a field that does not convert or whose digits are split by blanks, the end of
// the file, a line longer than the view holds) the list is read by the file's own reader and a FormatReader, which
// gives the same values, the same warnings and the same diagnostic, after the same values are stored. So the values,
// the line numbers and every message are those of the sequential reading whatever the number of threads.
//
// Invariants:
// - A fast attempt reads in the view only: it first aligns the view with the
//   line the file's own reader has reached (checked), and the lines it
//   converted are then read past in that reader before anything else is.
// - The lines gathered for an attempt are offsets from the view's pos(),
//   which stays at the first of them until the attempt ends, so that a fill
//   keeps them valid; they hold whole lists only when converted.

#include <cstdio>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "common/input/file_view.hpp"
#include "common/input/line_reader.hpp"
#include "common/report/layout.hpp"

namespace tal {

// The fields of a layout that is k real fields Fw.d and nothing else (kFw.d
// or Fw.d): every line holds k of them, w columns each from column 1.
struct RealFields {
  int per_line = 1, width = 0, digits = 0;
};
// nullopt for a layout of any other form.
std::optional<RealFields> real_fields_of(const Layout& layout);

class FixedLists {
 public:
  // The lists are read with `layout` (k real fields Fw.d, e.g. "6F13.0")
  // from `in`, whose other records its caller reads in between as before.
  // With one thread, or a layout of another form, every list goes to `in`
  // directly.
  FixedLists(LineReader& in, const Layout& layout, int threads, size_t lines_per_task = 256);
  ~FixedLists();
  FixedLists(const FixedLists&) = delete;
  FixedLists& operator=(const FixedLists&) = delete;

  // One read statement of out.size() values.
  void read(std::span<float> out);
  // `count` read statements of `n` values each appended to `v` (the columns
  // of a matrix stored by columns, one a statement); `v` grows with the
  // lines found.
  void append_lists(std::vector<float>& v, size_t count, size_t n);

 private:
  // The fast attempt at m read statements of n values, into out[0 .. m*n):
  // the number of the first lists, every field of them plain, whose values
  // it stored; their lines are read in the view, not in `in_`. The next
  // list, if any, is not plain or lies beyond what the view holds.
  size_t convert_lists(float* out, size_t m, size_t n);
  // m read statements of n values into out[0 .. m*n).
  void read_lists(float* out, size_t m, size_t n);
  void read_sequential(float* out, size_t n);
  // Converts the fields of lines [first, last) of lists of n values, each
  // on `lines_per_list` lines, into out (list j at out + j*n).
  bool convert(size_t first, size_t last, size_t n, size_t lines_per_list, float* out) const;

  LineReader& in_;
  const Layout& layout_;
  RealFields fields_;
  int threads_;
  size_t lines_per_task_;
  std::optional<FileView> view_;  // none with one thread or another layout
  // The lines of the lists being converted, as offsets from the view's pos().
  std::vector<std::pair<size_t, size_t>> lines_;
  std::vector<float> scratch_;  // their values
};

// read_columns and read_square_by_rows (array_reads.hpp) of a large block of k
// fields Fw.d a line, the values converted on `threads` threads when more
// than one: the same values and the same messages.
void read_columns(LineReader& in, const Layout& layout, std::vector<float>& v, size_t count, size_t n, int threads);
void read_square_by_rows(LineReader& in, const Layout& layout, std::vector<float>& v, size_t n, int threads);

}  // namespace tal
