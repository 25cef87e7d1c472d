#pragma once
// Large tables written by several threads: the parts of the text formatted
// at the same time into buffers, and written in order.

#include <cstddef>
#include <functional>

#include "common/runtime/output_units.hpp"

namespace tal {

// Writes the lines of parts 0 to n - 1 to `unit`, in that order:
// format(i, out) puts the lines of part i into `out`. The parts are formatted
// on up to `threads` threads, the calling thread among them, at most a few
// parts a thread ahead of the writing, and the calling thread writes each
// part as soon as it and all before it are done; the bytes are those of
// formatting the parts one after the other into `unit`. When format throws
// for a part, the parts before it and the lines it had put are written and
// its exception is rethrown; a failed write of `unit` is rethrown as it
// stands. Nothing after the first failure is written. A part should hold
// some tens of kilobytes, so that handing it on costs little.
void write_in_order(OutputUnit& unit, int threads, std::size_t n,
                    const std::function<void(std::size_t, OutputUnit&)>& format);

// Bytes a part of write_items_in_order holds, about.
inline constexpr std::size_t kPartBytes = std::size_t{32} << 10;

// Writes items 0 to count - 1 in order, put(k, out) putting the lines of
// item k (a row of a table, a block's heading with its first row): the items
// are grouped into parts of about kPartBytes, `item_bytes` being about the
// bytes of one, and the parts go through write_in_order. With one thread, or
// when everything fits in one part, the items go straight to `unit` as the
// one-thread loop writes them.
void write_items_in_order(OutputUnit& unit, int threads, std::size_t count, std::size_t item_bytes,
                          const std::function<void(std::size_t, OutputUnit&)>& put);

}  // namespace tal
