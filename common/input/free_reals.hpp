#pragma once
// One long free-form read statement of single-precision values (a matrix
// written row after row with line ends of no meaning), converted on several
// threads.
//
// A view of the file (file_view.hpp), read ahead in large blocks, goes on
// from the line after the last one the file's own reader has read. The complete lines
// of a block are split at line ends into parts that worker threads count and
// convert, each value by the free-form rules; the values are then taken in
// file order, line after line, up to the count. When every value the
// statement needs is plain (blanks and line ends between values, no comma,
// slash or repeat count, and it converts), the lines are read past in the
// file's own reader and the values are those. Otherwise (a value that is not
// plain or does not convert, the end of the file, a line longer than a line
// reader holds) the values found are dropped and the whole statement is read
// by the file's own reader and a FreeReader, which gives the same values and
// the same diagnostic. So the values, the reader's position and every
// message are those of the sequential reading whatever the number of threads.
//
// Invariant: the fast attempt reads in a view of its own, aligned with the
// line the file's own reader has reached (checked); that reader reads past
// the statement's lines only once the attempt has given every value.

#include <cstddef>
#include <vector>

#include "common/input/line_reader.hpp"

namespace tal {

// One free-form read statement of `n` values appended to `v` (a null value
// is 0, as append_values gives it), on `threads` threads when more than one.
// `block` is the size of the first block of the view (it grows to hold a
// line) and `part` about the bytes of one task; the tests set them small.
void read_free_reals(LineReader& in, std::vector<float>& v, std::size_t n, int threads,
                     std::size_t block = std::size_t{4} << 20, std::size_t part = std::size_t{256} << 10);

}  // namespace tal
