#include "common/runtime/memory.hpp"

#include <cstdio>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "common/runtime/errors.hpp"

namespace tal {

double physical_memory() {
#ifdef _WIN32
  MEMORYSTATUSEX status;
  status.dwLength = sizeof status;
  return GlobalMemoryStatusEx(&status) ? static_cast<double>(status.ullTotalPhys) : 1.0e15;
#else
  const long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGE_SIZE);
  return pages > 0 && size > 0 ? static_cast<double>(pages) * static_cast<double>(size) : 1.0e15;
#endif
}

void stop_not_enough_memory(const std::string& counts, double bytes) {
  char mb[64];
  std::snprintf(mb, sizeof mb, "%.0f", bytes / 1.0e6);
  stop_message(" NOT ENOUGH MEMORY: " + counts + " NEED ABOUT " + mb + " MB FOR THE ARRAYS", kStatusWrong);
}

void check_memory(const std::string& counts, double bytes) {
  if (bytes > physical_memory()) stop_not_enough_memory(counts, bytes);
}

}  // namespace tal
