#include "vinta/ordered_jobs.hpp"

#include <algorithm>
#include <utility>

#include "common/runtime/threads.hpp"

namespace vinta {

OrderedJobs::OrderedJobs(tal::OutputUnit& report, int threads)
    : report_(report), threads_(std::max(threads, 1)), limit_(static_cast<size_t>(threads_) + 2) {
  if (threads_ > 1) {
    // Workers the system refuses leave their jobs to the calling thread.
    crew_ = tal::run_context().start(threads_ - 1, [this] { work(); });
    if (crew_.size() == 0) threads_ = 1;
  }
}

OrderedJobs::~OrderedJobs() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  crew_.join();
}

void OrderedJobs::execute(Part& p, std::unique_lock<std::mutex>& lock) {
  {
    std::function<void(tal::OutputUnit&)> job = std::move(p.job);
    lock.unlock();
    try {
      job(p.text);
    } catch (...) {
      p.error = std::current_exception();
    }
  }
  lock.lock();
  p.done = true;
  --unfinished_;
  changed_.notify_all();
}

void OrderedJobs::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return closing_ || !waiting_.empty(); });
    if (closing_) return;
    Part* p = waiting_.front();
    waiting_.pop_front();
    execute(*p, lock);
  }
}

void OrderedJobs::write_done(std::unique_lock<std::mutex>& lock) {
  while (!failed_ && !parts_.empty() && parts_.front()->done) {
    std::unique_ptr<Part> p = std::move(parts_.front());
    parts_.pop_front();
    lock.unlock();
    try {
      report_.put_text(p->text.text());
    } catch (...) {
      lock.lock();
      failed_ = true;
      throw;
    }
    lock.lock();
    if (p->error) {
      failed_ = true;
      std::rethrow_exception(p->error);
    }
    if (spare_.size() < 4 * limit_) {
      p->text.clear();
      p->job = nullptr;
      p->is_job = p->done = false;
      p->error = nullptr;
      spare_.push_back(std::move(p));
    }
  }
}

std::unique_ptr<OrderedJobs::Part> OrderedJobs::new_part() {
  if (spare_.empty()) return std::make_unique<Part>();
  std::unique_ptr<Part> p = std::move(spare_.back());
  spare_.pop_back();
  return p;
}

tal::OutputUnit& OrderedJobs::text() {
  if (threads_ == 1) return report_;
  std::unique_lock lock(mutex_);
  // With every part before them written, the lines go straight to the report.
  write_done(lock);
  if (parts_.empty()) return report_;
  if (parts_.back()->is_job) {
    std::unique_ptr<Part> p = new_part();
    // Only this thread writes it, and only this thread writes it out.
    p->done = true;
    parts_.push_back(std::move(p));
  }
  return parts_.back()->text;
}

void OrderedJobs::run(std::function<void(tal::OutputUnit&)> job) {
  if (threads_ == 1) {
    job(report_);
    return;
  }
  std::unique_lock lock(mutex_);
  std::unique_ptr<Part> p = new_part();
  p->job = std::move(job);
  p->is_job = true;
  waiting_.push_back(p.get());
  parts_.push_back(std::move(p));
  ++unfinished_;
  changed_.notify_all();
  write_done(lock);
  // Parts done but behind one that is not are held too: they count (a text
  // part of the main thread goes with the job after it).
  while (unfinished_ >= limit_ || parts_.size() >= 4 * limit_) {
    run_one_or_wait(lock);
    write_done(lock);
  }
}

void OrderedJobs::run_one_or_wait(std::unique_lock<std::mutex>& lock) {
  if (waiting_.empty()) {
    changed_.wait(lock);
    return;
  }
  Part* q = waiting_.front();
  waiting_.pop_front();
  execute(*q, lock);
}

void OrderedJobs::drain(std::unique_lock<std::mutex>& lock) {
  for (Part* p : waiting_) {
    p->job = nullptr;
    p->done = true;
    --unfinished_;
  }
  waiting_.clear();
  changed_.wait(lock, [this] { return unfinished_ == 0; });
}

void OrderedJobs::finish() {
  if (threads_ == 1) return;
  std::unique_lock lock(mutex_);
  for (;;) {
    try {
      write_done(lock);
    } catch (...) {
      // Nothing more is written; the jobs still running end first.
      drain(lock);
      throw;
    }
    if (failed_) {
      drain(lock);
      return;
    }
    if (parts_.empty()) return;
    run_one_or_wait(lock);
  }
}

}  // namespace vinta
