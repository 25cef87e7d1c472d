/*
 * Exercises the thread count rule, the parallel loop and the team barrier by recording what the
 * threads did and judging it once they are finished. The loop body and the team members only set
 * counters, sums or flags; the assertions run afterwards on the calling thread.
 */
#include "common/runtime/threads.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace tal {
namespace {

TEST(ThreadCount, EnvironmentFirstThenProcessors) {
  struct Case {
    const char* env;
    int processors;
    int expected;
  };
  // A list such as "4,2" gives its first number. Zero, negative or malformed text falls back to
  // the processors, no processors still gives 1, and 99999 is held to 1024.
  const Case cases[] = {
      {nullptr, 15, 15}, {"1", 15, 1},   {"4", 15, 4},       {" 6 ", 15, 6}, {"4,2", 15, 4},
      {"0", 15, 15},     {"-3", 15, 15}, {"many", 15, 15},   {"", 15, 15},   {"2x", 15, 15},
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
        // Only the range that ends at n may be short: with n = 100, 96 to 100 passes but 40 to 50
        // fails.
        if (e - b < 16 && e != n) small_range = true;
        for (std::size_t i = b; i < e; ++i) ++hits[i];
      });
      for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(hits[i], 1) << threads << " threads, n " << n << ", i " << i;
      EXPECT_FALSE(small_range);
    }
  }
}

TEST(Team, EveryMemberRunsAndNonePassesASyncBeforeAllReachIt) {
  struct Case {
    int threads;
    int refused_after;  // workers the system creates
    int size;
  };
  const Case cases[] = {{1, 8, 1}, {2, 8, 2}, {3, 8, 3}, {7, 8, 7}, {5, 2, 3}, {4, 0, 1}};
  for (const Case& c : cases) {
    ThreadContext context(c.refused_after + 1);
    Team team(context, c.threads);
    ASSERT_EQ(team.size(), c.size) << c.threads << " threads, " << c.refused_after << " started";
    constexpr int kPhases = 500;
    for (int round = 0; round < 3; ++round) {
      std::vector<std::atomic<int>> reached(kPhases);
      std::vector<int> ran(static_cast<std::size_t>(team.size()), 0);
      std::atomic<bool> early{false};
      team.run([&](int member) {
        // Members write separate elements, so plain ints do without atomics.
        ran[static_cast<std::size_t>(member)] += 1;
        for (int phase = 0; phase < kPhases; ++phase) {
          ++reached[phase];
          team.sync();
          // Each member adds one per phase before the sync, so a count below the team size means
          // somebody passed early.
          if (reached[phase].load() != team.size()) early = true;
        }
      });
      EXPECT_EQ(ran, std::vector<int>(static_cast<std::size_t>(team.size()), 1)) << c.threads << " threads";
      EXPECT_FALSE(early) << c.threads << " threads";
    }
  }
}

// What one member writes before a sync, every member reads after it.
TEST(Team, WritesBeforeASyncAreSeenAfterIt) {
  Team team(4);
  std::vector<long> value(static_cast<std::size_t>(team.size()), 0);
  std::vector<long> seen(static_cast<std::size_t>(team.size()), 0);
  team.run([&](int member) {
    for (long step = 1; step <= 200; ++step) {
      value[static_cast<std::size_t>(member)] = step * (member + 1);
      team.sync();
      long sum = 0;
      for (long v : value) sum += v;
      seen[static_cast<std::size_t>(member)] += sum;
      // Holds back the next step's writes until all have summed this one.
      team.sync();
    }
  });
  const long size = team.size();
  // Step s adds s * (1 + ... + size); four members give 20100 * 10 = 201000.
  const long expected = 200 * 201 / 2 * size * (size + 1) / 2;
  for (long s : seen) EXPECT_EQ(s, expected);
}

}  // namespace
}  // namespace tal
