/*
 * Draws, refreshes and erases one progress line on standard error. The constructor decides once
 * whether the line is shown; if not, update and the destructor return at once. Otherwise each
 * drawing goes through show, which records the time that update uses for throttling and the
 * greatest width that the destructor blanks out.
 */
#include "common/runtime/progress.hpp"

#include <algorithm>
#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace tal {

namespace {

bool error_is_terminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(STDERR_FILENO) != 0;
#endif
}

}  // namespace

bool progress_wanted(double work) { return work >= kLongWork && error_is_terminal(); }

Progress::Progress(const char* program, std::string phase, long long total, double work)
    : shown_(progress_wanted(work)), head_(std::string(program) + ": " + phase), total_(total) {
  if (shown_) show(0);
}

Progress::~Progress() {
  if (!shown_) return;
  const std::string blank = "\r" + std::string(width_, ' ') + "\r";
  std::fputs(blank.c_str(), stderr);
  std::fflush(stderr);
}

void Progress::update(long long done) {
  if (!shown_) return;
  const auto now = std::chrono::steady_clock::now();
  // Calls within 250 ms of the last drawing are dropped, except that a count reaching total_ is
  // still drawn.
  if (now - last_ < std::chrono::milliseconds(250) && done < total_) return;
  show(done);
}

void Progress::show(long long done) {
  last_ = std::chrono::steady_clock::now();
  std::string line = head_;
  if (total_ > 0) line += " " + std::to_string(done) + " of " + std::to_string(total_);
  // Blanks over the rest of a longer line shown before.
  const size_t width = line.size();
  // A carriage return erases nothing: after a line of 30 characters, one of 28 needs two blanks.
  if (line.size() < width_) line += std::string(width_ - line.size(), ' ');
  width_ = std::max(width_, width);
  std::cout.flush();
  std::cerr.flush();
  std::fputs(("\r" + line).c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace tal
