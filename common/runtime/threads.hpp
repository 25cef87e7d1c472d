#pragma once
// How many threads a run may use, and a loop whose iterations share them.
//
// The count is the value of OMP_NUM_THREADS when that holds a positive whole
// number (the convention of scientific programs; of a list such as "4,2" the
// first entry), otherwise the number of processors the process may run on.
// Work is only ever split where every result is computed by the same
// operations in the same order whoever computes it, so no output depends on
// the count.

#include <cstddef>
#include <functional>

namespace tal {

int thread_count();
// The count from the text of OMP_NUM_THREADS (nullptr when unset) and the
// number of usable processors; exposed for the tests.
int thread_count(const char* omp_num_threads, int processors);

// Calls body(begin, end) on consecutive ranges covering [0, n), at most
// `threads` at a time, each range on one thread; returns when all are done.
// Ranges hold at least `grain` iterations (the last may hold fewer).
void parallel_for(int threads, std::size_t n, std::size_t grain,
                  const std::function<void(std::size_t, std::size_t)>& body);

}  // namespace tal
