#include "common/runtime/threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace tal {
namespace {

TEST(ThreadCount, EnvironmentFirstThenProcessors) {
  struct Case {
    const char* env;
    int processors;
    int expected;
  };
  const Case cases[] = {
      {nullptr, 15, 15}, {"1", 15, 1},   {"4", 15, 4},     {" 6 ", 15, 6},  {"4,2", 15, 4},
      {"0", 15, 15},     {"-3", 15, 15}, {"many", 15, 15}, {"", 15, 15},    {"2x", 15, 15},
      {nullptr, 0, 1},   {"32", 2, 32},  {"99999", 2, 1024},
  };
  for (const Case& c : cases)
    EXPECT_EQ(thread_count(c.env, c.processors), c.expected) << (c.env ? c.env : "(unset)") << ", " << c.processors;
}

TEST(ParallelFor, EveryIterationOnceInRangesOfTheGrain) {
  for (int threads : {1, 2, 7}) {
    for (std::size_t n : {0u, 1u, 5u, 100u, 1001u}) {
      std::vector<std::atomic<int>> hits(n);
      std::atomic<bool> small_range{false};
      parallel_for(threads, n, 16, [&](std::size_t b, std::size_t e) {
        if (e - b < 16 && e != n) small_range = true;
        for (std::size_t i = b; i < e; ++i) ++hits[i];
      });
      for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(hits[i], 1) << threads << " threads, n " << n << ", i " << i;
      EXPECT_FALSE(small_range);
    }
  }
}

}  // namespace
}  // namespace tal
