#pragma once
// The memory a run may take: arrays larger than the memory available to the
// process are refused before they are allocated (the system might grant them
// and then end the process when they are filled).

#include <initializer_list>
#include <string>
#include <string_view>

namespace tal {

// Bytes the process may still take: the smallest of the memory available on
// the machine (MemAvailable; the physical memory where that is not known),
// what its control group's limit leaves (cgroup v2 memory.max, v1
// memory.limit_in_bytes, less the usage) and what its address-space limit
// (RLIMIT_AS, ulimit -v) leaves.
double available_memory();

// What the address-space limit (RLIMIT_AS, ulimit -v) leaves the process,
// in bytes, or a negative number when there is no such limit.
double address_space_room();

// The pieces of available_memory, exposed for the tests. Each gives bytes,
// or a negative number when the text does not say.
double meminfo_available(std::string_view meminfo);  // the MemAvailable line of /proc/meminfo
double status_vm_size(std::string_view status);      // the VmSize line of /proc/self/status
double cgroup_bytes(std::string_view text);          // a cgroup file: a number ("max": none)
// The folder of the process's memory cgroup under its hierarchy, from
// /proc/self/cgroup: the v2 line "0::/path", else the v1 line with "memory".
std::string cgroup_path(std::string_view proc_self_cgroup, bool v2);

// Stops with " NOT ENOUGH MEMORY: <counts> NEED ABOUT <n> MB FOR THE ARRAYS"
// (status kStatusWrong). `counts` names the counts, as "NDAT = 10 AND NPAR = 2".
[[noreturn]] void stop_not_enough_memory(const std::string& counts, double bytes);

// The counts of a regression as the memory messages name them.
std::string counts_text(long long ndat, int npar);

// Calls stop_not_enough_memory when `bytes` exceed the available memory.
void check_memory(const std::string& counts, double bytes);

// A data set and the least number of lines that its counts call for.
struct LinesNeeded {
  std::string file;
  double lines;
};

// Lines of a record of n values, at most `per_line` to a line: one at least.
double record_lines(double n, int per_line);

// The check before a data set whose arrays grow with the values read. A
// data set that has fewer bytes than the lines its counts call for cannot
// hold them (a damaged count): then the check is left to the caller's
// check_memory after the reading, and the reading ends at the end of the
// file as for any file cut short.
void check_memory_before_reading(const std::string& counts, double bytes, std::initializer_list<LinesNeeded> sets);

// Counts beyond what the arrays can number, which must be refused before
// any reading: when a data set is too short for its counts, the stop says
// " ERROR: FILE <name> IS FAR TOO SHORT FOR ITS COUNTS (<counts>): ..."
// (status kStatusWrong), else it is stop_not_enough_memory.
[[noreturn]] void stop_counts_beyond_the_arrays(const std::string& counts, double bytes,
                                                std::initializer_list<LinesNeeded> sets);

}  // namespace tal
