#include "common/runtime/units.hpp"

#include <unistd.h>

#ifdef _WIN32
// The Windows C library has no unlocked forms; the locking ones write the same.
#define fwrite_unlocked fwrite
#define putc_unlocked putc
#endif

#include <cerrno>
#include <cstring>
#include <ostream>

#include "common/runtime/errors.hpp"
#include "common/runtime/messages.hpp"

namespace tal {

FileUnit::FileUnit(std::string path) : path_(std::move(path)) {
  file_ = std::fopen(path_.c_str(), "wb");
  if (file_ == nullptr) {
    throw InputError("creation error", path_, 0, std::strerror(errno));
  }
  // Lines gather in a large buffer and reach the file in large writes; the
  // C library still flushes it at every way out of the process.
  std::setvbuf(file_, nullptr, _IOFBF, kBufferSize);
}

FileUnit::~FileUnit() {
  try {
    close();
  } catch (const InputError& e) {
    note_write_failure(e);
  }
}

void FileUnit::fail(int err) {
  failed_ = true;
  throw InputError("write error", path_, 0, std::strerror(err));
}

void FileUnit::put_line(std::string_view line) {
  if (file_ == nullptr || failed_) return;
  if (fwrite_unlocked(line.data(), 1, line.size(), file_) != line.size() || putc_unlocked('\n', file_) == EOF)
    fail(errno);
}

void FileUnit::close() {
  if (file_ == nullptr) return;
  std::FILE* f = file_;
  file_ = nullptr;
  errno = 0;
  const bool flushed = std::fflush(f) == 0 && !std::ferror(f);
  int err = errno;
  const bool closed = std::fclose(f) == 0;
  if (flushed && !closed) err = errno;
  if ((!flushed || !closed) && !failed_) fail(err != 0 ? err : EIO);
}

void FileUnit::close_and_delete() {
  failed_ = true;
  close();
  std::remove(path_.c_str());
}

namespace {
const std::string_view kControlBytes(
    "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"
    "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\x7f",
    33);
}  // namespace

void ConsoleUnit::put_line(std::string_view line) {
  if (line.empty()) {
    out_.put('\n');
    return;
  }
  switch (line.front()) {
    case '0': out_.put('\n'); break;
    case '1': out_.put('\f'); break;
    case '+': out_.put('\r'); break;
    default: break;
  }
  // Names and lines from damaged files may hold control bytes.
  const std::string_view rest = line.substr(1);
  if (rest.find_first_of(kControlBytes) == std::string_view::npos) out_.write(rest.data(), static_cast<std::streamsize>(rest.size()));
  else out_ << escaped(rest);
  out_.put('\n');
}

void ConsoleUnit::flush() { out_.flush(); }

bool console_is_interactive() { return isatty(STDIN_FILENO) && isatty(STDERR_FILENO); }

bool input_is_interactive() { return isatty(STDIN_FILENO); }

}  // namespace tal
