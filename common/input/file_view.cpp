/*
 * Reads a file in blocks and keeps a window of unread bytes, pos_ to end_, together with the count
 * of lines before it. align() and advance() move both; line_at() and complete() only look for line
 * ends in the window. fill() brings in more bytes, taking those of read_ahead() before it reads
 * the file again, since the file already stands past them.
 */
#include "common/input/file_view.hpp"

#include <algorithm>
#include <cassert>
#include <string_view>

#include "common/runtime/errors.hpp"

namespace tal {

// An open view has a block of at least 16 bytes, so the first read has room for a whole byte-order
// mark.
FileView::FileView(const std::string& path, std::size_t block, std::size_t max_block)
    : file_(open_view_of(path)), max_(std::max<std::size_t>(max_block, 16)) {
  if (file_ != nullptr) buf_.resize(std::min(std::max<std::size_t>(block, 16), max_));
}

void FileView::close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

bool FileView::align(long line) {
  bool inside = false;  // the bytes of a line passed so far lacked its end
  while (file_ != nullptr && line_ < line) {
    if (pos_ == end_ && !fill()) {
      // With "a\nb", align(2) counts b here as the second line; align(3) then finds nothing more,
      // breaks and closes the view.
      if (!eof_ || !inside) break;
      // A last line without its line end.
      ++line_;
      inside = false;
      continue;
    }
    const void* nl = std::memchr(buf_.data() + pos_, '\n', end_ - pos_);
    inside = nl == nullptr;
    pos_ = nl != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nl) - buf_.data()) + 1 : end_;
    if (nl != nullptr) ++line_;
  }
  if (line_ != line) close();
  return file_ != nullptr;
}

void FileView::advance(std::size_t to, long lines) {
  assert(to >= pos_ && to <= end_);
  assert(to == pos_ || to == end_ || buf_[to - 1] == '\n');
  pos_ = to;
  line_ += lines;
}

bool FileView::line_at(std::size_t at, std::size_t& text_end, std::size_t& next) const {
  const void* nl = at < end_ ? std::memchr(buf_.data() + at, '\n', end_ - at) : nullptr;
  // eof_ is set only by a read that returns nothing, so a last line without a line feed is refused
  // until a further fill() has met the end.
  if (nl == nullptr && !(eof_ && at < end_)) return false;
  const std::size_t stop = nl != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nl) - buf_.data()) : end_;
  text_end = content_end(buf_.data(), at, stop);
  next = nl != nullptr ? stop + 1 : end_;
  return true;
}

std::size_t FileView::complete() const {
  if (eof_) return end_;
  const std::string_view rest(buf_.data() + pos_, end_ - pos_);
  const std::size_t nl = rest.rfind('\n');
  return nl == std::string_view::npos ? pos_ : pos_ + nl + 1;
}

bool FileView::line_too_long() const { return !eof_ && end_ - complete() > LineReader::kMaxLine; }

bool FileView::fill() {
  assert(pos_ <= end_ && end_ <= buf_.size());
  if (eof_ || file_ == nullptr) return false;
  std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
  end_ -= pos_;
  pos_ = 0;
  if (end_ == buf_.size()) {
    if (buf_.size() >= max_) return false;
    buf_.resize(std::min(buf_.size() * 2, max_));
  }
  std::size_t got = 0;
  if (ahead_used_ < ahead_.size()) {
    got = std::min(ahead_.size() - ahead_used_, buf_.size() - end_);
    std::memcpy(buf_.data() + end_, ahead_.data() + ahead_used_, got);
    ahead_used_ += got;
  } else if (ahead_failed_) {
    close();
    return false;
  } else {
    // A short count does not mean the end: eof_ waits for a read of 0 bytes, and an error that
    // comes after some bytes is left to the next call.
    got = std::fread(buf_.data() + end_, 1, buf_.size() - end_, file_);
    if (got == 0 && std::ferror(file_)) {
      close();
      return false;
    }
  }
  if (got == 0) eof_ = true;
  if (at_start_ && got > 0) {
    at_start_ = false;
    // The reader skips a UTF-8 byte-order mark; so does the view.
    if (got >= 3 && std::memcmp(buf_.data(), "\xEF\xBB\xBF", 3) == 0) pos_ = 3;
  }
  end_ += got;
  return got > 0;
}

void FileView::read_ahead(std::size_t upto) {
  if (file_ == nullptr || eof_ || ahead_used_ < ahead_.size() || ahead_failed_) return;
  assert(upto >= pos_ && upto <= end_);
  // The bytes after `upto` stay in the block: with 100 bytes, all filled, and upto = 90, 10 stay
  // and 90 are read, so the next fill() need not grow the block.
  const std::size_t room = buf_.size() - (end_ - upto);
  ahead_.resize(room);
  const std::size_t got = std::fread(ahead_.data(), 1, room, file_);
  ahead_.resize(got);
  ahead_used_ = 0;
  ahead_failed_ = got == 0 && std::ferror(file_);
}

void read_past(LineReader& in, long count) {
  if (!in.skip_lines(count))
    throw FileError(tal::FileFailure::Read, in.name(), in.line_number() + 1, "the file changed while it was read");
}

}  // namespace tal
