#pragma once
// A second view of the file that a LineReader reads, for the readers that
// convert long statements on several threads (fixed_lists.hpp,
// free_reals.hpp, drumel's free rows). The view reads the file ahead in large
// blocks; the reader that owns it finds the lines of a statement in the
// block, converts them, and, when every value is plain, has the file's own
// reader read past those lines. What the view cannot vouch for is read by
// the file's own reader.
//
// Invariants:
// - The file is opened through open_view_of: a regular file only, opened
//   without waiting, so a name that has come to stand for a FIFO since the
//   reader opened it leaves the view closed (open() false).
// - The unread bytes are data()[pos(), end()); pos() always stands at the
//   start of a line, and line() lines of the file lie before it. A reader
//   that converts the lines at pos() first calls align() with the line the
//   file's own reader has reached, so that both mean the same line.
// - The lines are the reader's: a line ends at a line feed, or at the end of
//   the file; a carriage return at the end of a line is not part of it
//   (content_end); a UTF-8 byte-order mark at the start of the file is
//   skipped.
// - fill() keeps the unread bytes but moves them to the front of the block:
//   an offset from pos() stays valid across fill(), an offset from data()
//   does not. The block only grows, and at most to the size given.
// - A read error closes the view; once closed it stays closed.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "common/input/line_reader.hpp"

namespace tal {

// The end of the text of the line [begin, end) of b: a carriage return that
// ends it is dropped, as the reader drops it.
inline std::size_t content_end(const char* b, std::size_t begin, std::size_t end) {
  return end > begin && b[end - 1] == '\r' ? end - 1 : end;
}

class FileView {
 public:
  // A view of the file `path` in blocks of `block` bytes at first, growing
  // up to `max_block` to hold the lines of a statement.
  FileView(const std::string& path, std::size_t block, std::size_t max_block = SIZE_MAX);
  ~FileView() { close(); }
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;

  bool open() const { return file_ != nullptr; }
  void close();

  // Goes past lines until `line` lines lie before pos(); false, with the
  // view closed, when the file ends first or the view is already past it.
  bool align(long line);

  const char* data() const { return buf_.data(); }
  std::size_t pos() const { return pos_; }
  std::size_t end() const { return end_; }
  bool eof() const { return eof_; }
  bool at_end() const { return eof_ && pos_ == end_; }
  long line() const { return line_; }

  // The bytes up to `to`, the start of a line or end(), holding `lines`
  // lines, are read.
  void advance(std::size_t to, long lines);

  // The line that starts at `at` < end(): the end of its text and the start
  // of the next line; false when the block ends inside it (and the file goes
  // on).
  bool line_at(std::size_t at, std::size_t& text_end, std::size_t& next) const;
  // The end of the complete lines from pos(): after the last line feed of
  // the block, end() at the end of the file, or pos() when there is none.
  std::size_t complete() const;
  // The block ends inside a line longer than a line reader holds.
  bool line_too_long() const;

  // Moves the unread bytes to the front, grows a full block, and reads after
  // them (the bytes read ahead first); false at the end of the file, on a
  // read error (the view is then closed) and when the block is full at its
  // largest.
  bool fill();
  // Reads the bytes that the next fill() takes, once the block has been
  // taken up to `upto`, into storage of their own, so that another thread
  // may do it while the block is converted.
  void read_ahead(std::size_t upto);
  bool can_read_ahead() const { return file_ != nullptr && !eof_; }

 private:
  std::FILE* file_;
  std::vector<char> buf_;
  std::size_t pos_ = 0, end_ = 0, max_;
  bool eof_ = false, at_start_ = true;
  long line_ = 0;
  std::vector<char> ahead_;  // read ahead, from ahead_used_ on not yet taken
  std::size_t ahead_used_ = 0;
  bool ahead_failed_ = false;
};

// Splits the whole lines [begin, end) of b into parts.size() runs of about
// equal size, each ending at a line end; a part may be empty. Part has the
// members `begin` and `end`.
template <typename Part>
void split_at_line_ends(const char* b, std::size_t begin, std::size_t end, std::span<Part> parts) {
  const std::size_t count = parts.size();
  std::size_t at = begin;
  for (std::size_t q = 0; q < count; ++q) {
    parts[q].begin = at;
    std::size_t cut = q + 1 == count ? end : begin + (end - begin) / count * (q + 1);
    if (cut < at) cut = at;
    if (cut < end && cut > begin) {
      const void* nl = std::memchr(b + cut - 1, '\n', end - (cut - 1));
      cut = nl != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nl) - b) + 1 : end;
    }
    parts[q].end = cut;
    at = cut;
  }
}

// The file's own reader reads past `count` lines that a view has converted;
// a file that ends before them has changed while it was read (FileError).
void read_past(LineReader& in, long count);

}  // namespace tal
