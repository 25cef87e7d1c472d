#include "common/input/fixed_lists.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>

#include "common/input/fields.hpp"
#include "common/runtime/threads.hpp"

namespace tal {

namespace {

constexpr size_t kBlock = size_t{1} << 20;
// The view holds a list of at most this many bytes; a longer one goes to the
// file's own reader.
constexpr size_t kMaxView = size_t{64} << 20;

}  // namespace

FixedLists::FixedLists(LineReader& in, const Layout& layout, int per_line, int width, int d, int threads,
                       size_t lines_per_task)
    : in_(in),
      layout_(layout),
      per_line_(std::max(per_line, 1)),
      width_(width),
      d_(d),
      threads_(threads),
      lines_per_task_(std::max<size_t>(lines_per_task, 1)) {
  if (threads_ > 1) file_ = std::fopen(in.name().c_str(), "rb");
}

FixedLists::~FixedLists() {
  if (file_ != nullptr) std::fclose(file_);
}

bool FixedLists::next_line(size_t& off, size_t& len, bool gathering) {
  // Before a list the unread bytes move to the front once they are in the
  // second half of the block, so that a list finds room behind them.
  if (!gathering && pos_ > buf_.size() / 2) {
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  size_t scanned = pos_;
  for (;;) {
    const void* nl = end_ > scanned ? std::memchr(buf_.data() + scanned, '\n', end_ - scanned) : nullptr;
    if (nl != nullptr || (eof_ && end_ > pos_)) {
      off = pos_;
      len = nl != nullptr ? static_cast<size_t>(static_cast<const char*>(nl) - buf_.data()) - pos_ : end_ - pos_;
      pos_ += nl != nullptr ? len + 1 : len;
      // A carriage return before the line end is dropped, as the reader does.
      if (len > 0 && buf_[off + len - 1] == '\r') --len;
      ++line_;
      return true;
    }
    if (eof_) return false;
    scanned = end_;
    // The lines of a list being gathered stay where they are; between lists
    // the unread bytes move to the front.
    if (!gathering && pos_ > 0) {
      std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
      end_ -= pos_;
      scanned -= pos_;
      pos_ = 0;
    }
    if (buf_.size() - end_ < kBlock / 4) {
      if (buf_.size() >= kMaxView) return false;
      buf_.resize(std::max(buf_.size() * 2, end_ + kBlock));
    }
    const size_t got = std::fread(buf_.data() + end_, 1, buf_.size() - end_, file_);
    if (got == 0) eof_ = true;
    if (at_start_ && got > 0) {
      at_start_ = false;
      // The reader skips a UTF-8 byte-order mark; so does the view.
      if (got >= 3 && std::memcmp(buf_.data(), "\xEF\xBB\xBF", 3) == 0) pos_ = scanned = 3;
    }
    end_ += got;
  }
}

bool FixedLists::convert(size_t first, size_t last, std::span<float> out) const {
  const size_t w = static_cast<size_t>(width_), per = static_cast<size_t>(per_line_);
  std::string padded;
  std::string why;
  for (size_t l = first; l < last; ++l) {
    const std::string_view line(buf_.data() + lines_[l].first, lines_[l].second);
    const size_t k0 = l * per, k1 = std::min(out.size(), k0 + per);
    for (size_t k = k0; k < k1; ++k) {
      const size_t at = (k - k0) * w;
      std::string_view f;
      if (at + w <= line.size()) {
        f = line.substr(at, w);
      } else {
        padded.assign(w, ' ');
        if (at < line.size()) padded.replace(0, line.size() - at, line.substr(at));
        f = padded;
      }
      // A blank between two characters of the field: left to the reader.
      const size_t b = f.find_first_not_of(' '), e = f.find_last_not_of(' ');
      if (b != std::string_view::npos && f.substr(b, e - b + 1).find(' ') != std::string_view::npos) return false;
      if (!convert_real(f, d_, out[k], why)) return false;
    }
  }
  return true;
}

void FixedLists::read_sequential(std::span<float> out) {
  FormatReader r(in_, layout_);
  for (float& v : out) r.get(v);
  r.finish();
}

void FixedLists::read(std::span<float> out) {
  if (file_ == nullptr) return read_sequential(out);
  // The view goes past the records read in between.
  size_t off, len;
  while (line_ < in_.line_number()) {
    if (!next_line(off, len, false)) {
      std::fclose(file_);
      file_ = nullptr;
      return read_sequential(out);
    }
  }
  const size_t per = static_cast<size_t>(per_line_);
  const size_t count = std::max<size_t>(1, (out.size() + per - 1) / per);
  lines_.clear();
  bool whole = true;
  while (lines_.size() < count) {
    if (!next_line(off, len, !lines_.empty())) {
      whole = false;
      break;
    }
    lines_.emplace_back(off, len);
  }
  if (!whole) {
    // The end of the file, or a list too long for the view: the reader
    // reads it, and every list after it.
    lines_.clear();
    std::fclose(file_);
    file_ = nullptr;
    return read_sequential(out);
  }
  std::vector<float> values(out.size());
  std::atomic<bool> plain{true};
  parallel_for(threads_, count, lines_per_task_, [&](size_t first, size_t last) {
    if (plain.load(std::memory_order_relaxed) && !convert(first, last, values)) plain = false;
  });
  lines_.clear();
  if (!plain) return read_sequential(out);
  std::string skipped;
  for (size_t l = 0; l < count; ++l)
    if (in_.read(skipped) != LineStatus::Ok) throw std::logic_error("the file changed while it was read");
  std::copy(values.begin(), values.end(), out.begin());
}

}  // namespace tal
