#include "common/runtime/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <pthread.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/runtime/errors.hpp"

namespace tal {

namespace {

#ifdef _WIN32
int open_new(const char* name) {
  return _open(name, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
long write_some(int fd, const char* p, std::size_t n) {
  return _write(fd, p, static_cast<unsigned>(n > (1u << 30) ? (1u << 30) : n));
}
int close_fd(int fd) { return _close(fd); }
bool replace_file(const char* from, const char* to) {
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}
int process_id() { return _getpid(); }
void remove_file(const char* name) { std::remove(name); }
bool is_device(const std::string& name) {
  struct stat st;
  return ::stat(name.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}
int open_device(const char* name) { return _open(name, _O_WRONLY | _O_BINARY); }
int cut_file(int fd, unsigned long long size) { return _chsize_s(fd, static_cast<long long>(size)); }
#else
int open_new(const char* name) {
  return ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}
long write_some(int fd, const char* p, std::size_t n) { return static_cast<long>(::write(fd, p, n)); }
int close_fd(int fd) { return ::close(fd); }
bool replace_file(const char* from, const char* to) { return ::rename(from, to) == 0; }
int process_id() { return static_cast<int>(getpid()); }
void remove_file(const char* name) { ::unlink(name); }
bool is_device(const std::string& name) {
  struct stat st;
  return ::lstat(name.c_str(), &st) == 0 &&
         (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}
int open_device(const char* name) { return ::open(name, O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC); }
int cut_file(int fd, unsigned long long size) { return ::ftruncate(fd, static_cast<off_t>(size)); }
#endif

// Writes all n bytes; false with errno set when the system refuses.
bool write_all(int fd, const char* p, std::size_t n, std::size_t* done = nullptr) {
  if (done != nullptr) *done = 0;
  while (n > 0) {
    const long k = write_some(fd, p, n);
    if (k < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (k == 0) {
      errno = EIO;
      return false;
    }
    p += k;
    n -= static_cast<std::size_t>(k);
    if (done != nullptr) *done += static_cast<std::size_t>(k);
  }
  return true;
}

// The offset just after the last line end of p[0, n), which starts at offset
// `at`; `before` when it has none.
unsigned long long after_last_line(const char* p, std::size_t n, unsigned long long at, unsigned long long before) {
  for (std::size_t i = n; i > 0; --i)
    if (p[i - 1] == '\n') return at + i;
  return before;
}

// The outputs open now, for the stop on a signal.
constexpr int kSlots = 64;
std::atomic<OutputFile*> g_open[kSlots];

int take_slot(OutputFile* f) {
  for (int i = 0; i < kSlots; ++i) {
    OutputFile* expected = nullptr;
    if (g_open[i].compare_exchange_strong(expected, f)) return i;
  }
  return -1;  // not kept for a signal stop; everything else is the same
}

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  struct stat st;
  if (::stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    throw FileError(tal::FileFailure::Create, path_, 0, std::strerror(EISDIR));
  buffer_.reset(new char[kBufferSize]);
  if (is_device(path_)) {
    // A device or a pipe named as an output (/dev/null) is written as it is:
    // it is no file to be replaced.
    direct_ = true;
    temp_ = path_;
    fd_ = open_device(path_.c_str());
    if (fd_ < 0) throw FileError(tal::FileFailure::Create, path_, 0, std::strerror(errno));
    slot_ = take_slot(this);
    return;
  }
  // A name of this process; a name already taken, by a file or a planted
  // link, is passed over.
  static std::atomic<unsigned> counter{0};
  const std::string base = path_ + "." + std::to_string(process_id()) + ".";
  for (int attempt = 0; attempt < 1000 && fd_ < 0; ++attempt) {
    temp_ = base + std::to_string(counter++) + ".tmp";
    fd_ = open_new(temp_.c_str());
    if (fd_ < 0 && errno != EEXIST) throw FileError(tal::FileFailure::Create, path_, 0, std::strerror(errno));
  }
  if (fd_ < 0) throw FileError(tal::FileFailure::Create, path_, 0, std::strerror(EEXIST));
  if (::fstat(fd_, &st) == 0) {
    device_ = static_cast<unsigned long long>(st.st_dev);
    inode_ = static_cast<unsigned long long>(st.st_ino);
  }
  slot_ = take_slot(this);
}

OutputFile::~OutputFile() {
  try {
    commit();
  } catch (const FileError& e) {
    note_write_failure(e);
  }
}

void OutputFile::fail(tal::FileFailure kind, int err) {
  failed_ = true;
  throw FileError(kind, path_, 0, std::strerror(err != 0 ? err : EIO));
}

bool OutputFile::flush(std::size_t n, int& err) {
  if (n == 0) return true;
  pending_.store(n);
  phase_.store(1);
  std::size_t done = 0;
  const bool ok = write_all(fd_, buffer_.get(), n, &done);
  err = ok ? 0 : (errno != 0 ? errno : EIO);
  lines_end_ = after_last_line(buffer_.get(), done, size_, lines_end_);
  size_ += done;
  // A write that failed part of the way (a full disk) leaves the file with
  // the last whole line that reached it, not part of a line.
  if (!ok && !direct_ && lines_end_ < size_ && cut_file(fd_, lines_end_) == 0) size_ = lines_end_;
  phase_.store(2);
  std::memmove(buffer_.get(), buffer_.get() + n, used_ - n);
  used_ -= n;
  const std::size_t whole = whole_.load();
  whole_.store(whole >= n ? whole - n : 0);
  phase_.store(0);
  return ok;
}

void OutputFile::write(std::string_view bytes) {
  if (state_.load() != 0 || failed_) return;
  while (!bytes.empty()) {
    if (used_ == kBufferSize) {
      // Whole lines go out; a line longer than the buffer goes out as it is.
      if (whole_.load() == 0) whole_.store(used_);
      int err = 0;
      if (!flush(whole_.load(), err)) fail(tal::FileFailure::Write, err);
    }
    const std::size_t k = std::min(bytes.size(), kBufferSize - used_);
    std::memcpy(buffer_.get() + used_, bytes.data(), k);
    const std::size_t start = used_;
    used_ += k;
    for (std::size_t i = k; i > 0; --i)
      if (bytes[i - 1] == '\n') {
        whole_.store(start + i, std::memory_order_release);
        break;
      }
    bytes.remove_prefix(k);
  }
}

void OutputFile::write_line(std::string_view line) {
  if (state_.load() != 0 || failed_) return;
  if (used_ + line.size() + 1 > kBufferSize) {
    write(line);
    write("\n");
    return;
  }
  std::memcpy(buffer_.get() + used_, line.data(), line.size());
  used_ += line.size();
  buffer_[used_++] = '\n';
  // Release: a signal stop that sees the count sees the line's bytes.
  whole_.store(used_, std::memory_order_release);
}

int OutputFile::close_file() noexcept {
  if (state_.load() != 0) return 0;
  int err = 0;
  if (!failed_) {
    whole_.store(used_);
    flush(used_, err);
  }
  const int fd = fd_;
  fd_ = -1;
  state_.store(1);
  if (close_fd(fd) != 0 && err == 0) err = errno != 0 ? errno : EIO;
  return failed_ ? 0 : err;
}

// Done: no longer one of the outputs that a signal stop writes.
void OutputFile::release() {
  state_.store(2);
  if (slot_ >= 0) g_open[slot_].store(nullptr);
}

void OutputFile::commit() {
  if (state_.load() == 2) return;
  const int err = close_file();
  const bool renamed = direct_ || replace_file(temp_.c_str(), path_.c_str());
  const int rename_err = errno;
  release();
  if (!renamed)
    throw FileError(tal::FileFailure::Rename, path_, 0,
                     std::string(std::strerror(rename_err)) + "; what was written is in \"" + temp_ + "\"");
  if (err != 0) fail(tal::FileFailure::Write, err);
}

void OutputFile::discard() {
  if (state_.load() == 2) return;
  failed_ = true;  // nothing more is written: what was buffered is dropped
  discarding_.store(true);
  close_file();
  if (direct_) {
    release();
    return;
  }
  // Removed only while the name still holds this file (Windows has no
  // inode numbers to compare; the name is this process's own there).
#ifdef _WIN32
  remove_file(temp_.c_str());
#else
  struct stat st;
  if (::stat(temp_.c_str(), &st) == 0 && static_cast<unsigned long long>(st.st_dev) == device_ &&
      static_cast<unsigned long long>(st.st_ino) == inode_)
    remove_file(temp_.c_str());
#endif
  release();
}

void OutputFile::finish_on_signal() noexcept {
  const int state = state_.load();
  if (state == 2) return;
  if (state == 0) {
    // A flush that was begun and not written is written here; one that was
    // written is not written twice.
    const int phase = phase_.load();
    if (!failed_) {
      if (phase == 0) write_all(fd_, buffer_.get(), whole_.load(std::memory_order_acquire));
      else if (phase == 1) write_all(fd_, buffer_.get(), pending_.load());
    }
    close_fd(fd_);
  }
  if (direct_) {
  } else if (discarding_.load()) {
    remove_file(temp_.c_str());
  } else {
    replace_file(temp_.c_str(), path_.c_str());
  }
  state_.store(2);
}

void OutputFile::commit_whole() {
  if (state_.load() == 2) return;
  const int err = close_file();
  if (err != 0 || failed_) {
    discard();
    fail(tal::FileFailure::Write, err);
  }
  commit();
}

void write_whole_file(const std::string& path, std::string_view content) {
  OutputFile out(path);
  try {
    out.write(content);
  } catch (const FileError&) {
    out.discard();
    throw;
  }
  out.commit_whole();
}

// ------------------------------------------------------------ signals

namespace {

char g_message[2][160];
std::size_t g_message_size[2];
std::atomic<int> g_stopping{0};
#ifndef _WIN32
pthread_t g_main_thread;
#endif

void compose_message(int which, const char* program, const char* signal) {
  std::snprintf(g_message[which], sizeof g_message[which],
                "%s: stopped by %s; the files written keep every whole line written so far\n", program, signal);
  g_message_size[which] = std::strlen(g_message[which]);
}

extern "C" void stop_on_signal(int sig) {
#ifndef _WIN32
  // The outputs are written by the main thread: the stop is made there, so
  // that it never runs beside a write.
  if (!pthread_equal(pthread_self(), g_main_thread)) {
    pthread_kill(g_main_thread, sig);
    return;
  }
#endif
  if (g_stopping.exchange(1) != 0) return;
  for (auto& slot : g_open) {
    OutputFile* f = slot.load();
    if (f != nullptr) f->finish_on_signal();
  }
  const int which = sig == SIGINT ? 0 : 1;
  write_all(2, g_message[which], g_message_size[which]);
  _exit(128 + sig);
}

}  // namespace

void install_stop_signals(const char* program) {
  compose_message(0, program, "SIGINT");
  compose_message(1, program, "SIGTERM");
#ifdef _WIN32
  std::signal(SIGINT, stop_on_signal);
  std::signal(SIGTERM, stop_on_signal);
#else
  g_main_thread = pthread_self();
  std::signal(SIGXFSZ, SIG_IGN);
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = stop_on_signal;
  sigemptyset(&sa.sa_mask);
  sigaddset(&sa.sa_mask, SIGINT);
  sigaddset(&sa.sa_mask, SIGTERM);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM}) {
    // A signal that the caller ignores (a background job of a shell) stays ignored.
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
#endif
}

// ------------------------------------------------------------ scratch file

namespace {

#ifdef _WIN32
int open_unnamed_in(const std::string& folder) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string name =
        folder + "\\talvern-scratch." + std::to_string(process_id()) + "." + std::to_string(counter++) + ".tmp";
    // Removed by the system when the last handle is closed, also when the
    // process is ended.
    const int fd = _open(name.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_TEMPORARY | _O_SHORT_LIVED,
                         _S_IREAD | _S_IWRITE);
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
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string name =
        folder + "/.talvern-scratch." + std::to_string(process_id()) + "." + std::to_string(counter++) + ".tmp";
    const int f = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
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
    const int err = errno;
    if (tried != nullptr) {
      std::error_code ec;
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
    close_fd(fd);
    errno = err;
  }
  return f;
}

}  // namespace tal
