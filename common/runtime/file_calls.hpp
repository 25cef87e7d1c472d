#pragma once
// The calls of the system that the output files make, one set for POSIX and
// one for Windows: file descriptors, exclusive creation, rename over a name,
// removal. Every function returns what the system call returns, errno set on
// a failure; write_all is the one loop over partial writes.

#include <cstddef>
#include <string>

namespace tal::file_calls {

// Creates `name` for writing, exclusively: never through a link, never an
// existing file. A descriptor, or -1.
int open_new(const char* name);
// Opens the device or pipe `name` for writing. A descriptor, or -1.
int open_device(const char* name);
// The bytes written (up to n), or -1.
long write_some(int fd, const char* p, std::size_t n);
int close_fd(int fd);
// Cuts the file to `size` bytes; 0 when done.
int cut_file(int fd, unsigned long long size);
// Renames `from` over `to`; true when done.
bool replace_file(const char* from, const char* to);
void remove_file(const char* name);
int process_id();
// A device, a pipe or a socket itself (not a link to one).
bool is_device(const std::string& name);

// Writes all n bytes; false with errno set when the system refuses. `done`
// (when given) receives the bytes that were written.
bool write_all(int fd, const char* p, std::size_t n, std::size_t* done = nullptr);

}  // namespace tal::file_calls
