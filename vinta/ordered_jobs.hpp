#pragma once
// The report text of the sample phases, written in file order while the
// samples are read: the main thread reads a sample and writes its short
// blocks, and hands the sample's long table and its evaluation to a job that
// a worker (or the main thread, when enough jobs wait) runs into a buffer of
// its own. The parts are written to the report in the order in which they
// were begun, each as soon as it and every part before it are done, so the
// report holds the bytes of the one-thread loop.
//
// A job that throws ends the writing after its own text (the parts after it
// are not written) and its exception comes out of the next call; so does a
// failed write of the report. On any other failure the caller calls finish()
// before passing the failure on (and before anything a job refers to goes),
// so that what was read before it is in the report, as it would be without
// the workers.

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "common/runtime/threads.hpp"
#include "common/runtime/output_units.hpp"

namespace vinta {

class OrderedJobs {
 public:
  // `threads` threads in all, the calling one among them; with one, every
  // text goes straight to `report` and every job runs at once.
  OrderedJobs(tal::OutputUnit& report, int threads);
  ~OrderedJobs();
  OrderedJobs(const OrderedJobs&) = delete;
  OrderedJobs& operator=(const OrderedJobs&) = delete;

  // The threads in all (one when no worker could be started).
  int threads() const { return threads_; }
  // Where the main thread's next lines go: after every part begun so far
  // (the report itself when those are written). Valid until the next call.
  tal::OutputUnit& text();
  // A job whose lines follow every part begun so far. Blocks (running jobs
  // on the calling thread) while too many wait, which bounds their memory.
  void run(std::function<void(tal::OutputUnit&)> job);
  // Runs and writes every part; rethrows the first failure of a job or of the
  // writing. Returns only when no job runs any more, whatever happens, so
  // that what the jobs refer to may go; after a failure it only waits.
  void finish();

 private:
  struct Part {
    tal::BufferUnit text;
    std::function<void(tal::OutputUnit&)> job;  // taken when it starts
    bool is_job = false;                        // false: the main thread's text
    bool done = false;
    std::exception_ptr error;
  };
  void work();
  // Runs `p`'s job with the lock released.
  void execute(Part& p, std::unique_lock<std::mutex>& lock);
  // Runs the first job that waits, on this thread, or else waits for a
  // change.
  void run_one_or_wait(std::unique_lock<std::mutex>& lock);
  // Writes the parts at the front that are done.
  void write_done(std::unique_lock<std::mutex>& lock);
  // Drops the jobs not started and waits for the others.
  void drain(std::unique_lock<std::mutex>& lock);
  // A part with nothing in it: a written one when there is one, so that its
  // buffer, already grown to a table's size, is filled again.
  std::unique_ptr<Part> new_part();

  tal::OutputUnit& report_;
  int threads_;
  size_t limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Part>> parts_;  // begun and not yet written
  std::deque<Part*> waiting_;                // jobs not yet started
  std::vector<std::unique_ptr<Part>> spare_;  // written, to be used again
  size_t unfinished_ = 0;                    // jobs not done
  bool closing_ = false, failed_ = false;
  tal::Crew crew_;  // last: joined before the rest goes
};

}  // namespace vinta
