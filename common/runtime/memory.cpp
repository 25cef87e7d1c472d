/*
 * Estimates how many bytes the process can still take and stops the run when the arrays need more.
 * available_memory starts from a figure for the machine and lowers it to the control group's and
 * the address-space limit where these are known. The parsers work on text already read, and an
 * unknown value travels as a negative number. Before a need is blamed on memory, the size of the
 * data files can show that the counts themselves are implausible. Byte counts are doubles, so
 * needs beyond 64-bit integers still compare.
 */
#include "common/runtime/memory.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "common/runtime/errors.hpp"

namespace tal {

namespace {

// Negative, because zero is a real answer: nothing left.
constexpr double kUnknown = -1;

// The whole small file, or an empty string.
[[maybe_unused]] std::string small_file(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  // A file that cannot be opened yields an empty string, which the parsers turn into kUnknown.
  if (in) s << in.rdbuf();
  return s.str();
}

// The number at the start of `text` after blanks, or kUnknown.
double leading_number(std::string_view text) {
  const size_t b = text.find_first_not_of(" \t");
  if (b == std::string_view::npos) return kUnknown;
  unsigned long long v = 0;
  // Parsing ends at the first non-digit, so a trailing line end or " kB" does no harm. A word such
  // as "max" and a number too large for 64 bits both set ec and become kUnknown.
  const auto r = std::from_chars(text.data() + b, text.data() + text.size(), v);
  return r.ec == std::errc() ? static_cast<double>(v) : kUnknown;
}

// The value of the line "<key>: <n> kB" of a /proc file, in bytes.
double kb_line(std::string_view text, std::string_view key) {
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    // The colon must follow the key directly, so a longer name with the same beginning does not
    // match. The strict size comparison keeps line[key.size()] in range.
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == ':') {
      const double kb = leading_number(line.substr(key.size() + 1));
      return kb < 0 ? kUnknown : kb * 1024;
    }
    at = end + 1;
  }
  return kUnknown;
}

double physical_memory() {
#ifdef _WIN32
  // One call at a time: under Wine, calls on several threads at once have
  // answered with no memory available at all. An answer of none is taken as
  // unknown too, as a failed call is.
  static std::mutex one_at_a_time;
  const std::lock_guard<std::mutex> lock(one_at_a_time);
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  if (GlobalMemoryStatusEx(&status) && status.ullAvailPhys > 0) return static_cast<double>(status.ullAvailPhys);
  return 1.0e15;
#else
  // sysconf gives -1 for what it cannot tell. The fallback is huge rather than negative, because
  // available_memory takes this result as its starting value without testing it.
  const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
  return pages > 0 && size > 0 ? static_cast<double>(pages) * static_cast<double>(size) : 1.0e15;
#endif
}

#ifndef _WIN32
// What the memory cgroup of the process leaves, or kUnknown.
double cgroup_room() {
  const std::string self = small_file("/proc/self/cgroup");
  const std::string v2 = cgroup_path(self, true);
  if (!v2.empty()) {
    const std::string dir = "/sys/fs/cgroup" + v2;
    // A missing file or the word "max" reads as unknown, and the search goes on to the v1
    // hierarchy.
    const double limit = cgroup_bytes(small_file(dir + "/memory.max"));
    // Unreadable usage counts as zero, which leaves the whole limit as room.
    if (limit >= 0) return limit - std::max(0.0, cgroup_bytes(small_file(dir + "/memory.current")));
  }
  const std::string v1 = cgroup_path(self, false);
  if (!v1.empty()) {
    for (const std::string root : {"/sys/fs/cgroup/memory", "/sys/fs/cgroup/memory,cpuset"}) {
      const double limit = cgroup_bytes(small_file(root + v1 + "/memory.limit_in_bytes"));
      // v1 says "no limit" with a huge number.
      if (limit >= 0 && limit < 1.0e18)
        return limit - std::max(0.0, cgroup_bytes(small_file(root + v1 + "/memory.usage_in_bytes")));
    }
  }
  return kUnknown;
}
#endif

}  // namespace

double meminfo_available(std::string_view meminfo) { return kb_line(meminfo, "MemAvailable"); }

double status_vm_size(std::string_view status) { return kb_line(status, "VmSize"); }

double cgroup_bytes(std::string_view text) { return leading_number(text); }

std::string cgroup_path(std::string_view proc_self_cgroup, bool v2) {
  for (size_t at = 0; at < proc_self_cgroup.size();) {
    size_t end = proc_self_cgroup.find('\n', at);
    if (end == std::string_view::npos) end = proc_self_cgroup.size();
    const std::string_view line = proc_self_cgroup.substr(at, end - at);
    // Advanced before the continue statements below, which would otherwise repeat a malformed line
    // forever.
    at = end + 1;
    // Only the first two colons separate fields: "5:memory:/docker/abc" gives id "5", controllers
    // "memory" and path "/docker/abc". Further colons stay in the path.
    const size_t c1 = line.find(':'), c2 = c1 == std::string_view::npos ? c1 : line.find(':', c1 + 1);
    if (c2 == std::string_view::npos) continue;
    const std::string_view id = line.substr(0, c1), controllers = line.substr(c1 + 1, c2 - c1 - 1);
    const std::string_view path = line.substr(c2 + 1);
    if (path.empty() || path[0] != '/') continue;
    if (v2 && id == "0" && controllers.empty()) return std::string(path);
    if (!v2) {
      // Compares whole names between commas, so "cpuset,memory" matches but a name that merely
      // contains "memory" does not.
      for (size_t p = 0; p <= controllers.size();) {
        size_t q = controllers.find(',', p);
        if (q == std::string_view::npos) q = controllers.size();
        if (controllers.substr(p, q - p) == "memory") return std::string(path);
        p = q + 1;
      }
    }
  }
  return {};
}

double address_space_room() {
#ifndef _WIN32
  struct rlimit as;
  if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) {
    const double used = std::max(0.0, status_vm_size(small_file("/proc/self/status")));
    // Usage above the limit gives 0, since a negative result would tell the caller that there is
    // no limit.
    return std::max(0.0, static_cast<double>(as.rlim_cur) - used);
  }
#endif
  return kUnknown;
}

double available_memory() {
  double room = physical_memory();
#ifndef _WIN32
  const double avail = meminfo_available(small_file("/proc/meminfo"));
  // Replaces the physical total, which ignores what is already in use. The limits below can only
  // lower the figure: 8 GB available with 2 GB left in the control group gives 2 GB.
  if (avail >= 0) room = avail;
  const double cgroup = cgroup_room();
  if (cgroup >= 0) room = std::min(room, cgroup);
  const double address_space = address_space_room();
  if (address_space >= 0) room = std::min(room, address_space);
#endif
  return std::max(room, 0.0);
}

void stop_not_enough_memory(const std::string& counts, double bytes) {
  char mb[64];
  // Megabytes here are 10^6 bytes, so a need of 1.6e9 is shown as 1600.
  std::snprintf(mb, sizeof mb, "%.0f", bytes / 1.0e6);
  stop_message(" NOT ENOUGH MEMORY: " + counts + " NEED ABOUT " + mb + " MB FOR THE ARRAYS", kStatusWrong);
}

void check_memory(const std::string& counts, double bytes) {
  if (bytes > available_memory()) stop_not_enough_memory(counts, bytes);
}

// Rounds up for a partly filled last line: 13 values at 6 to a line give 2.17, hence 3. A record
// without values counts no lines.
double record_lines(double n, int per_line) { return n < 1 ? 0 : std::ceil(n / per_line); }

namespace {

// The first data set with fewer bytes than the lines its counts call for
// (each line takes one byte at least, its line end; the last may lack it),
// and its size; nullptr when every one may hold its counts.
const LinesNeeded* too_short(std::initializer_list<LinesNeeded> sets, std::uintmax_t& size) {
  // Copying an initializer_list does not copy its elements, so the returned pointer stays valid as
  // long as the caller's list.
  for (const LinesNeeded& s : sets) {
    std::error_code ec;
    size = std::filesystem::file_size(s.file, ec);
    // The added 1 stands for the missing last line end: 999 bytes may hold 1000 empty lines, but
    // not 1001. A file whose size cannot be read is not judged short.
    if (!ec && static_cast<double>(size) + 1 < s.lines) return &s;
  }
  return nullptr;
}

}  // namespace

void check_memory_before_reading(const std::string& counts, double bytes, std::initializer_list<LinesNeeded> sets) {
  std::uintmax_t size = 0;
  // The files are examined only when the need exceeds the memory. One short file is enough to let
  // the run go on to the reading.
  if (bytes > available_memory() && too_short(sets, size) == nullptr) stop_not_enough_memory(counts, bytes);
}

void stop_counts_beyond_the_arrays(const std::string& counts, double bytes, std::initializer_list<LinesNeeded> sets) {
  std::uintmax_t size = 0;
  // stop_message does not return, so the memory message below is reached only when no data set is
  // too short.
  if (const LinesNeeded* s = too_short(sets, size)) {
    char lines[64];
    std::snprintf(lines, sizeof lines, "%.0f", s->lines);
    stop_message(" ERROR: FILE " + s->file + " IS FAR TOO SHORT FOR ITS COUNTS (" + counts +
                     "): " + std::to_string(size) + " BYTES, WHERE THE COUNTS CALL FOR AT LEAST " + lines +
                     " LINES; A COUNT IS DAMAGED OR THE FILE IS CUT SHORT",
                 kStatusWrong);
  }
  stop_not_enough_memory(counts, bytes);
}

std::string counts_text(long long ndat, int npar) {
  return "NDAT = " + std::to_string(ndat) + " AND NPAR = " + std::to_string(npar);
}

}  // namespace tal
