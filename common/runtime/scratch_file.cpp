/*
 * Opens a temporary binary file that leaves no name behind, trying the folder from the environment
 * first and the working folder second. A descriptor is obtained per folder and then wrapped in a
 * stdio stream; errno carries the reason of a failure out to the caller.
 */
#include "common/runtime/scratch_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "common/runtime/file_calls.hpp"

namespace tal {

namespace {

#ifdef _WIN32
int open_unnamed_in(const std::string& folder) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string name = folder + "\\talvern-scratch." + std::to_string(file_calls::process_id()) + "." +
                             std::to_string(counter++) + ".tmp";
    // Removed by the system when the last handle is closed, also when the
    // process is ended.
    const int fd = _open(name.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_TEMPORARY | _O_SHORT_LIVED,
                         _S_IREAD | _S_IWRITE);
    // Only a name already taken is worth another try; any other error goes straight back with
    // errno set.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}
#else
int open_unnamed_in(const std::string& folder) {
#ifdef O_TMPFILE
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // A file system or kernel without unnamed files: a named one, removed at once.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
#endif
  // The process id separates processes and the counter separates calls within one; O_EXCL refuses
  // a name that still exists.
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string name = folder + "/.talvern-scratch." + std::to_string(file_calls::process_id()) + "." +
                             std::to_string(counter++) + ".tmp";
    const int f = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // The open descriptor keeps the file usable after its name is gone, until it is closed.
    if (f >= 0) {
      ::unlink(name.c_str());
      return f;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}
#endif

}  // namespace

std::FILE* open_scratch_file(std::string* tried) {
#ifdef _WIN32
  const char* tmp = std::getenv("TMP");
  if (tmp == nullptr || *tmp == '\0') tmp = std::getenv("TEMP");
#else
  const char* tmp = std::getenv("TMPDIR");
#endif
  int fd = -1;
  if (tmp != nullptr && *tmp != '\0') fd = open_unnamed_in(tmp);
  if (fd < 0) fd = open_unnamed_in(".");
  if (fd < 0) {
    // Saved because the calls that build the text may change errno.
    const int err = errno;
    if (tried != nullptr) {
      std::error_code ec;
      // With an error code this does not throw; if it fails, the text just omits the folder's
      // name.
      const std::string here = std::filesystem::current_path(ec).string();
      *tried = (tmp != nullptr && *tmp != '\0' ? "in the folder \"" + std::string(tmp) + "\" (TMPDIR) nor " : "") +
               std::string("in the working folder") + (ec ? "" : " \"" + here + "\"");
    }
    errno = err;
    return nullptr;
  }
#ifdef _WIN32
  std::FILE* f = _fdopen(fd, "w+b");
#else
  std::FILE* f = ::fdopen(fd, "w+b");
#endif
  if (f == nullptr) {
    const int err = errno;
    // No stream took over the descriptor, so it is closed here, with errno kept across the close.
    file_calls::close_fd(fd);
    errno = err;
  }
  return f;
}

}  // namespace tal
