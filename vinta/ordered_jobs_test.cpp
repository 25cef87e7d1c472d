#include "vinta/ordered_jobs.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace vinta {
namespace {

// A report on a disk that holds `room` bytes (any number when 0): a write
// that does not fit fails whole.
class Report : public tal::BufferUnit {
 public:
  explicit Report(size_t room = 0) : room_(room) {}
  void put_line(std::string_view line) override {
    fit(line.size() + 1);
    tal::BufferUnit::put_line(line);
  }
  void put_text(std::string_view lines) override {
    fit(lines.size());
    tal::BufferUnit::put_text(lines);
  }

 private:
  void fit(size_t n) {
    if (room_ > 0 && text().size() + n > room_) throw std::runtime_error("disk full");
  }
  size_t room_;
};

// Parts 0 to n-1, the even ones lines of the main thread, the odd ones jobs
// that take a while for some and throw at `throw_at`. True when the writing
// failed.
bool parts(tal::OutputUnit& report, int threads, int n, int throw_at) {
  OrderedJobs jobs(report, threads);
  try {
    for (int i = 0; i < n; ++i) {
      if (i % 2 == 0) {
        jobs.text().put_line("main " + std::to_string(i));
        continue;
      }
      jobs.run([i, throw_at](tal::OutputUnit& out) {
        if (i % 7 == 1) std::this_thread::sleep_for(std::chrono::microseconds(200));
        out.put_line("job " + std::to_string(i) + " a");
        if (i == throw_at) throw std::runtime_error("job failed");
        out.put_line("job " + std::to_string(i) + " b");
      });
    }
    jobs.finish();
  } catch (const std::runtime_error&) {
    jobs.finish();
    return true;
  }
  return false;
}

// The text of the one-thread loop at every thread count; a failing job ends
// the text after its own lines; a full disk keeps a part of what the loop
// wrote before it failed, and nothing after.
TEST(OrderedJobs, PartsInTheOrderBegunAtEveryThreadCount) {
  struct Case {
    int throw_at;
    size_t room;
  } cases[] = {{-1, 0}, {21, 0}, {1, 0}, {-1, 30}, {-1, 200}};
  for (const Case& c : cases) {
    Report one(c.room);
    const bool one_failed = parts(one, 1, 60, c.throw_at);
    EXPECT_EQ(one_failed, c.throw_at >= 0 || c.room > 0);
    if (c.throw_at >= 0) {
      EXPECT_TRUE(one.text().ends_with("job " + std::to_string(c.throw_at) + " a\n"));
    }
    for (int threads : {2, 3, 16}) {
      Report many(c.room);
      EXPECT_EQ(parts(many, threads, 60, c.throw_at), one_failed) << threads;
      if (c.room == 0) EXPECT_EQ(many.text(), one.text()) << threads << " " << c.throw_at;
      else EXPECT_TRUE(one.text().starts_with(many.text())) << threads << " " << c.room;
    }
  }
}

}  // namespace
}  // namespace vinta
