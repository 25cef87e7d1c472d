#pragma once
// The table printers: numbered and named vectors, two or three entries per
// line, and matrices in blocks of ten (numbered) or five (named) columns.
//
// Values are single precision. Matrices are stored by columns with leading
// dimension `nd`: element (i, j), 1-based, is a[(i-1) + (j-1)*nd]. Names are
// blank padded to their full width (12 characters for observation and
// interval names, 10 for parameter names) and printed as given. Every call
// starts on a new line of `out`; a count of entries or columns of zero or
// less writes nothing.
//
// The lines of a large table are formatted on up to `threads` threads and
// written in order (tal::write_items_in_order): the bytes are those of one
// thread.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/runtime/threads.hpp"
#include "common/runtime/output_units.hpp"

namespace tal {

// Vector (nc = 1): three numbered entries per line, down the columns first.
// Matrix (nc != 1): blocks of ten columns under a numbered header.
void PRTOT(OutputUnit& out, std::span<const float> a, int nr, int nc, int nd, int threads = run_context().size());

// Two numbered, named values per line, down the left half first; 12-character
// names, I4 entry numbers. The values come before the names, as in PRTOTB10.
void PRTOTA(OutputUnit& out, std::span<const float> val, const std::vector<std::string>& names,
            int n, int threads = run_context().size());

// One numbered, named pair of values per line.
void PRTOTD2(OutputUnit& out, const std::vector<std::string>& names, std::span<const float> v1,
             std::span<const float> v2, int n, int threads = run_context().size());

// As PRTOTA with I3 entry numbers (1000 and more print as "***") and wider
// margins.
void PRTOTB10(OutputUnit& out, std::span<const float> val, const std::vector<std::string>& names,
              int n, int threads = run_context().size());
// The same printer: a name prints at its own length, so 10-character
// (parameter) and 12-character (observation, interval) names need no printer
// of their own; the two names stay as the callers say which names they print.
inline void PRTOTB12(OutputUnit& out, std::span<const float> val, const std::vector<std::string>& names,
                     int n, int threads = run_context().size()) {
  PRTOTB10(out, val, names, n, threads);
}

// Blocks of five columns: rows labelled with the 10-character `rnam`, columns
// with the 12-character `cnam`.
void PRTOTX(OutputUnit& out, std::span<const float> a, int nr, int nc, int nd,
            const std::vector<std::string>& cnam, const std::vector<std::string>& rnam,
            int threads = run_context().size());

// Blocks of five columns: row and column k labelled with the 12-character
// names[ioff + k - 1].
void PRTOTD(OutputUnit& out, std::span<const float> a, int nr, int nc, int nd,
            const std::vector<std::string>& names, int ioff, int threads = run_context().size());

// Blocks of five columns: row and column k labelled with the 10-character
// name number iptr[k-1] (1-based).
void PRTOTP(OutputUnit& out, std::span<const float> a, int nr, int nc, int nd,
            const std::vector<std::string>& names, std::span<const std::int32_t> iptr,
            int threads = run_context().size());

}  // namespace tal
