/*
 * Reads a text file line by line through a reused buffer and reports oddities of the input through
 * one warning sink that the readers share. Opening resets what was known of the previous file and
 * leaves the buffer empty, so the first read fills it; reading and skipping take bytes between
 * begin_ and end_ and refill when the two meet. After a read error the reader stays in error until
 * the next open. Split numeric fields are counted per file, and the surplus is told once, by
 * finish_reading or by closing, whichever comes first.
 */
#include "common/input/line_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/runtime/errors.hpp"
#include "common/runtime/messages.hpp"

namespace tal {

namespace {

// A local static is built at its first use, so the sink can be set or used even while other static
// objects are still being initialized.
LineReader::WarningSink& sink() {
  static LineReader::WarningSink s;
  return s;
}

// What a file that is no regular file is, for the message.
std::string not_regular(unsigned mode) {
  std::string kind;
  if (S_ISDIR(mode)) kind = " but a folder";
#ifndef _WIN32
  else if (S_ISFIFO(mode)) kind = " but a FIFO (named pipe)";
  else if (S_ISCHR(mode)) kind = " but a terminal or device";
  else if (S_ISBLK(mode)) kind = " but a device";
  else if (S_ISSOCK(mode)) kind = " but a socket";
#else
  else if (S_ISCHR(mode)) kind = " but a device";
#endif
  return "not a regular file" + kind;
}

// Opens `path` for reading only if it is a regular file; nullptr and the
// reason otherwise. A FIFO is opened without waiting for a writer, and is
// then refused.
std::FILE* open_regular(const std::string& path, std::string& why) {
#ifndef _WIN32
  // Without O_NONBLOCK, opening a FIFO would wait here for a writer, before its type could be
  // checked. The check below asks the descriptor, not the path, so it judges the very file that
  // will be read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    why = std::strerror(errno);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Taken before close, which may change errno.
    why = std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    why = not_regular(st.st_mode);
    ::close(fd);
    return nullptr;
  }
  // Not waiting matters for the open alone; the stream then reads in ordinary blocking mode.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* f = ::fdopen(fd, "rb");
  if (f == nullptr) {
    why = std::strerror(errno);
    ::close(fd);
  }
  return f;
#else
  // A failed _stat64 is not reported here: fopen still runs and supplies the reason if it fails
  // too.
  struct _stat64 st {};
  if (::_stat64(path.c_str(), &st) == 0 && (st.st_mode & _S_IFMT) != _S_IFREG) {
    why = not_regular(st.st_mode);
    return nullptr;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) why = std::strerror(errno);
  return f;
#endif
}

// Carriage returns count as blank because read() drops at most one: a line that ended in two still
// holds the other. An empty line is blank too.
bool is_blank_line(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\r') return false;
  return true;
}

}  // namespace

std::FILE* open_view_of(const std::string& path) {
  std::FILE* file = nullptr;
#ifndef _WIN32
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) file = ::fdopen(fd, "rb");
  // Covers a failed fstat, a file that is not regular and a failed fdopen alike. fdopen takes over
  // the descriptor only when it succeeds.
  if (file == nullptr) ::close(fd);
#else
  file = std::fopen(path.c_str(), "rb");
#endif
  return file;
}

LineReader::~LineReader() { close(); }

void LineReader::set_warning_sink(WarningSink s) { sink() = std::move(s); }

void LineReader::warn(const std::string& text) {
  if (sink()) sink()(text);
  else note(text);
}

bool LineReader::open(const std::string& path) {
  // Must come before the resets: closing may still warn about the previous file, and that message
  // needs its name_ and split_fields_.
  close();
  name_ = path;
  line_number_ = 0;
  open_error_.clear();
  split_fields_ = 0;
  summarized_ = false;
  if (path.empty()) {
    open_error_ = "the name is blank";
    return false;
  }
  file_ = open_regular(path, open_error_);
  if (file_ == nullptr) return false;
  set_last_input(path);
  // The reader keeps its own buffer, so the C library needs none.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  // Allocated at the first successful open and kept for later files.
  if (!buffer_) buffer_.reset(new char[kBufferSize]);
  begin_ = end_ = 0;
  failed_ = false;
  at_start_ = true;
  truncated_ = false;
  return true;
}

void LineReader::close() {
  if (file_ != nullptr) {
    summarize_fields();
    std::fclose(file_);
    file_ = nullptr;
  }
}

bool LineReader::refill() {
  begin_ = 0;
  end_ = std::fread(buffer_.get(), 1, kBufferSize, file_);
  if (end_ == 0 && std::ferror(file_)) failed_ = true;
  if (at_start_ && end_ > 0) {
    at_start_ = false;
    // fread returns fewer bytes than asked only at the end or on an error, so a mark is never
    // split between two fills.
    if (end_ >= 3 && std::memcmp(buffer_.get(), "\xEF\xBB\xBF", 3) == 0) {
      begin_ = 3;
      warn("the file \"" + name_ + "\" begins with a UTF-8 byte-order mark; it is skipped");
    }
  }
  // A file that holds nothing but the mark leaves begin_ and end_ both at 3; the second call then
  // finds the end. It goes no deeper, as at_start_ is false by then.
  return end_ > begin_ || (end_ > 0 && refill());
}

LineStatus LineReader::read(std::string& line) {
  if (file_ == nullptr || failed_) return LineStatus::Error;
  line.clear();
  truncated_ = false;
  bool any = false;
  while (true) {
    // The result is End only when this call has taken no byte; otherwise the bytes so far are a
    // last line without a line feed.
    if (begin_ == end_ && !refill()) {
      if (failed_) return LineStatus::Error;
      if (!any) return LineStatus::End;
      break;
    }
    any = true;
    const char* start = buffer_.get() + begin_;
    const size_t left = end_ - begin_;
    const char* nl = static_cast<const char*>(std::memchr(start, '\n', left));
    const size_t n = nl != nullptr ? static_cast<size_t>(nl - start) : left;
    // Past the cap the bytes are only read past.
    const size_t room = kMaxLine - line.size();
    // Once the line is full, room is 0: later chunks append nothing, while begin_ still moves on
    // to the line feed.
    if (n > room) truncated_ = true;
    line.append(start, std::min(n, room));
    begin_ += n;
    if (nl != nullptr) {
      ++begin_;
      break;
    }
  }
  // In a truncated line the last byte kept is not the one before the line end, so a carriage
  // return there is data.
  if (!line.empty() && line.back() == '\r' && !truncated_) line.pop_back();
  ++line_number_;
  return LineStatus::Ok;
}

bool LineReader::skip_lines(long count) {
  // Skipping nothing succeeds even without an open file.
  if (file_ == nullptr || failed_) return count <= 0;
  truncated_ = false;
  for (; count > 0; --count) {
    bool any = false;
    while (true) {
      if (begin_ == end_ && !refill()) {
        if (failed_ || !any) return false;
        break;
      }
      any = true;
      const char* start = buffer_.get() + begin_;
      const char* nl = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
      if (nl != nullptr) {
        begin_ += static_cast<size_t>(nl - start) + 1;
        break;
      }
      begin_ = end_;
    }
    // Counted line by line, so after a false return line_number_ still tells how many lines were
    // passed.
    ++line_number_;
  }
  return true;
}

// The result refers to current_, which the next call overwrites. Errors name line_number_ + 1
// because read() does not count a line it failed to deliver.
const std::string& LineReader::next(const char* what) {
  switch (read(current_)) {
    case LineStatus::Ok:
      return current_;
    case LineStatus::End:
      throw FileError(tal::FileFailure::EndOfFile, name_, line_number_ + 1,
                      std::string("the file ends before ") + what);
    case LineStatus::Error:
    default:
      throw FileError(tal::FileFailure::Read, name_, line_number_ + 1,
                      std::string("the line cannot be read (") + what + "): " + std::strerror(errno));
  }
}

void LineReader::warn_split_field(int first, int last, std::string_view field, const std::string& value) {
  // Counting goes on past the limit: of 8 such fields 5 are shown, and summarize_fields() reports
  // 8 - 5 = 3 more.
  if (++split_fields_ > kWarningsShown) return;
  warn("warning: file \"" + name_ + "\", line " + std::to_string(line_number_) + ", columns " + std::to_string(first) +
       "-" + std::to_string(last) + " (\"" + std::string(field) +
       "\"): blanks separate the digits of this number; they are ignored and it is read as " + value +
       ": is a value shifted by a blank?");
}

void LineReader::summarize_fields() {
  // Both finish_reading() and close() come here; the flag keeps the count from being given twice.
  if (summarized_) return;
  summarized_ = true;
  if (split_fields_ > kWarningsShown)
    warn("warning: file \"" + name_ + "\" has " + std::to_string(split_fields_ - kWarningsShown) +
         " more numeric fields whose digits are separated by blanks");
}

void LineReader::finish_reading() {
  if (file_ == nullptr) return;
  summarize_fields();
  // Must be built before the loop, which moves line_number_ past the last line the run used.
  LeftOver rest(line_number_);
  std::string line;
  while (read(line) == LineStatus::Ok) rest.line(line_number_, line);
  rest.warn(name_);
}

void LeftOver::line(long number, std::string_view text) {
  if (is_blank_line(text)) return;
  // With seven lines left over, the first five numbers are listed here and warn() adds "and 2
  // more".
  if (++count_ <= LineReader::kWarningsShown) shown_ += (shown_.empty() ? "" : ", ") + std::to_string(number);
}

void LeftOver::warn(const std::string& file) const {
  if (count_ == 0) return;
  std::string text = "warning: file \"" + file + "\" has lines left over after line " + std::to_string(last_) +
                     ", the last that this run reads: line";
  text += count_ > 1 ? "s " : " ";
  text += shown_;
  if (count_ > LineReader::kWarningsShown)
    text += " and " + std::to_string(count_ - LineReader::kWarningsShown) + " more";
  text += "; do the counts and switches of the data set match its records?";
  LineReader::warn(text);
}

std::string cannot_open(const std::string& what, const std::string& name, const std::string& why) {
  return "cannot open " + what + " " + named_file(name) + ": " + why;
}

}  // namespace tal
