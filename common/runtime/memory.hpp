#pragma once
// The memory a run may take: arrays larger than the machine's memory are
// refused before they are allocated (the system might grant them and then
// end the process when they are filled).

#include <string>

namespace tal {

// Bytes of physical memory of the machine.
double physical_memory();

// Stops with " NOT ENOUGH MEMORY: <counts> NEED ABOUT <n> MB FOR THE ARRAYS"
// (status kStatusWrong). `counts` names the counts, as "NDAT = 10 AND NPAR = 2".
[[noreturn]] void stop_not_enough_memory(const std::string& counts, double bytes);

// Calls stop_not_enough_memory when `bytes` exceed the physical memory.
void check_memory(const std::string& counts, double bytes);

}  // namespace tal
