#include "common/runtime/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <utility>

#include "common/runtime/errors.hpp"
#include "common/runtime/file_calls.hpp"
#include "common/runtime/stop_signals.hpp"

namespace tal {

using namespace file_calls;

namespace {

// The offset just after the last line end of p[0, n), which starts at offset
// `at`; `before` when it has none.
unsigned long long after_last_line(const char* p, std::size_t n, unsigned long long at, unsigned long long before) {
  for (std::size_t i = n; i > 0; --i)
    if (p[i - 1] == '\n') return at + i;
  return before;
}

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  assert(on_main_thread());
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
    open_entry_ = OpenOutputs::add(this);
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
  open_entry_ = OpenOutputs::add(this);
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
  flush_.store(Flush::Begun);
  std::size_t done = 0;
  const bool ok = write_all(fd_, buffer_.get(), n, &done);
  err = ok ? 0 : (errno != 0 ? errno : EIO);
  lines_end_ = after_last_line(buffer_.get(), done, size_, lines_end_);
  size_ += done;
  // A write that failed part of the way (a full disk) leaves the file with
  // the last whole line that reached it, not part of a line.
  if (!ok && !direct_ && lines_end_ < size_ && cut_file(fd_, lines_end_) == 0) size_ = lines_end_;
  flush_.store(Flush::Written);
  std::memmove(buffer_.get(), buffer_.get() + n, used_ - n);
  used_ -= n;
  const std::size_t whole = whole_.load();
  whole_.store(whole >= n ? whole - n : 0);
  flush_.store(Flush::Idle);
  return ok;
}

void OutputFile::write(std::string_view bytes) {
  assert(on_main_thread());
  if (stage_.load() != Stage::Open || failed_) return;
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
  assert(on_main_thread());
  if (stage_.load() != Stage::Open || failed_) return;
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
  if (stage_.load() != Stage::Open) return 0;
  int err = 0;
  if (!failed_) {
    whole_.store(used_);
    flush(used_, err);
  }
  const int fd = fd_;
  fd_ = -1;
  stage_.store(Stage::Closed);
  if (close_fd(fd) != 0 && err == 0) err = errno != 0 ? errno : EIO;
  return failed_ ? 0 : err;
}

// Done: no longer one of the outputs that a signal stop writes.
void OutputFile::release() {
  stage_.store(Stage::Done);
  OpenOutputs::release(std::exchange(open_entry_, nullptr));
}

void OutputFile::commit() {
  assert(on_main_thread());
  if (stage_.load() == Stage::Done) return;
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
  assert(on_main_thread());
  if (stage_.load() == Stage::Done) return;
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
  const Stage stage = stage_.load();
  if (stage == Stage::Done) return;
  if (stage == Stage::Open) {
    // A flush that was begun and not written is written here; one that was
    // written is not written twice.
    const Flush flush = flush_.load();
    if (!failed_) {
      if (flush == Flush::Idle) write_all(fd_, buffer_.get(), whole_.load(std::memory_order_acquire));
      else if (flush == Flush::Begun) write_all(fd_, buffer_.get(), pending_.load());
    }
    close_fd(fd_);
  }
  if (direct_) {
  } else if (discarding_.load()) {
    remove_file(temp_.c_str());
  } else {
    replace_file(temp_.c_str(), path_.c_str());
  }
  stage_.store(Stage::Done);
}

void OutputFile::commit_whole() {
  if (stage_.load() == Stage::Done) return;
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

}  // namespace tal
