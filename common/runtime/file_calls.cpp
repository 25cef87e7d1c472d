/*
 * Wraps the descriptor calls behind one set of names, with a Windows and a POSIX body for each,
 * and adds a loop that completes partial writes. The wrappers keep no state. A descriptor from
 * open_new or open_device belongs to the caller until close_fd.
 */
#include "common/runtime/file_calls.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>

namespace tal::file_calls {

#ifdef _WIN32
int open_new(const char* name) {
  // Binary mode keeps the C runtime from writing each '\n' as "\r\n".
  return _open(name, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
long write_some(int fd, const char* p, std::size_t n) {
  // _write takes an unsigned count and returns an int, so one call is capped at 2^30 bytes;
  // write_all sends the rest.
  return _write(fd, p, static_cast<unsigned>(n > (1u << 30) ? (1u << 30) : n));
}
int close_fd(int fd) { return _close(fd); }
bool replace_file(const char* from, const char* to) { return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0; }
int process_id() { return _getpid(); }
void remove_file(const char* name) { std::remove(name); }
bool is_device(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}
int open_device(const char* name) { return _open(name, _O_WRONLY | _O_BINARY); }
// A failure is a positive error code here and -1 under POSIX, so compare the result with 0.
int cut_file(int fd, unsigned long long size) { return _chsize_s(fd, static_cast<long long>(size)); }
#else
int open_new(const char* name) { return ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666); }
long write_some(int fd, const char* p, std::size_t n) { return static_cast<long>(::write(fd, p, n)); }
int close_fd(int fd) { return ::close(fd); }
bool replace_file(const char* from, const char* to) { return ::rename(from, to) == 0; }
int process_id() { return static_cast<int>(getpid()); }
void remove_file(const char* name) { ::unlink(name); }
bool is_device(const std::string& name) {
  struct stat st;
  // lstat examines the name itself, so a link to a device gives false, in line with O_NOFOLLOW in
  // open_device.
  return ::lstat(name.c_str(), &st) == 0 &&
         (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}
int open_device(const char* name) { return ::open(name, O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC); }
int cut_file(int fd, unsigned long long size) { return ::ftruncate(fd, static_cast<off_t>(size)); }
#endif

bool write_all(int fd, const char* p, std::size_t n, std::size_t* done) {
  if (done != nullptr) *done = 0;
  while (n > 0) {
    const long k = write_some(fd, p, n);
    if (k < 0) {
      // A signal came before any byte was written, so the same range is tried again.
      if (errno == EINTR) continue;
      return false;
    }
    // Retrying a zero result could loop forever; errno is set by hand because the call reported no
    // error.
    if (k == 0) {
      errno = EIO;
      return false;
    }
    p += k;
    n -= static_cast<std::size_t>(k);
    // Counted piece by piece: if 6 of 10 bytes go out and the next call fails, *done is 6.
    if (done != nullptr) *done += static_cast<std::size_t>(k);
  }
  return true;
}

}  // namespace tal::file_calls
