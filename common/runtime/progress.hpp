#pragma once
// A progress line for long runs: the program, the phase and how much of it
// is done, on standard error, rewritten in place and cleared when the phase
// ends. Only when standard error is a terminal and the phase is long (by the
// work it stands for, never by the clock): batch runs and their files see
// nothing of it.

#include <chrono>
#include <string>

namespace tal {

// Multiply-adds above which a phase counts as long (about a second).
inline constexpr double kLongWork = 2.0e9;

class Progress {
 public:
  // `total` steps (0: the phase has no count); `work`, the multiply-adds
  // that the phase stands for, decides whether it is shown.
  Progress(const char* program, std::string phase, long long total, double work);
  ~Progress();  // clears the line
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // `done` of the total steps are done; the line is rewritten at most a few
  // times a second.
  void update(long long done);

 private:
  void show(long long done);

  bool shown_ = false;
  std::string head_;
  long long total_;
  size_t width_ = 0;
  std::chrono::steady_clock::time_point last_;
};

// Whether a progress line would be shown for this much work.
bool progress_wanted(double work);

}  // namespace tal
