#include "common/input/fixed_lists.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>

#include "common/input/fields.hpp"
#include "common/input/growing.hpp"
#include "common/runtime/errors.hpp"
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
  if (threads_ > 1) open_view();
}

void FixedLists::open_view() { file_ = open_view_of(in_.name()); }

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

bool FixedLists::convert(size_t first, size_t last, size_t n, size_t lines_per_list, float* out) const {
  const size_t w = static_cast<size_t>(width_), per = static_cast<size_t>(per_line_);
  std::string padded;
  std::string why;
  for (size_t l = first; l < last; ++l) {
    const std::string_view line(buf_.data() + lines_[l].first, lines_[l].second);
    const size_t list = l / lines_per_list, q = l % lines_per_list;
    const size_t k0 = q * per, k1 = std::min(n, k0 + per);
    float* values = out + list * n;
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
      if (!convert_real(f, d_, values[k], why)) return false;
    }
  }
  return true;
}

void FixedLists::read_sequential(float* out, size_t n) {
  FormatReader r(in_, layout_);
  for (size_t k = 0; k < n; ++k) r.get(out[k]);
  r.finish();
}

void FixedLists::give_up() {
  lines_.clear();
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

void FixedLists::read_lists(float* out, size_t m, size_t n) {
  const size_t per = static_cast<size_t>(per_line_);
  const size_t L = std::max<size_t>(1, (n + per - 1) / per);  // lines a list
  std::string skipped;
  while (m > 0) {
    if (file_ == nullptr) {
      for (size_t j = 0; j < m; ++j) read_sequential(out + j * n, n);
      return;
    }
    // The view goes past the records read in between.
    size_t off, len;
    bool aligned = true;
    while (aligned && line_ < in_.line_number()) aligned = next_line(off, len, false);
    if (!aligned) {
      give_up();
      continue;
    }
    lines_.clear();
    while (lines_.size() < m * L && next_line(off, len, !lines_.empty())) lines_.emplace_back(off, len);
    const size_t whole = lines_.size() / L;
    // Converted aside: only the plain lists before the first that is not are
    // stored, as the reader would have stored them.
    scratch_.resize(whole * n);
    // The first line that is not plain, among the lines of the whole lists.
    std::atomic<size_t> first_bad{whole * L};
    parallel_for(threads_, whole * L, lines_per_task_, [&](size_t first, size_t last) {
      for (size_t l = first; l < last && l < first_bad.load(std::memory_order_relaxed); ++l)
        if (!convert(l, l + 1, n, L, scratch_.data())) {
          for (size_t seen = first_bad.load(); l < seen && !first_bad.compare_exchange_weak(seen, l);) {
          }
          return;
        }
    });
    const size_t plain = first_bad.load() / L;
    std::copy(scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(plain * n), out);
    // The plain lists are read past in the reader.
    for (size_t l = 0; l < plain * L; ++l)
      if (in_.read(skipped) != LineStatus::Ok)
        throw FileError(tal::FileFailure::Read, in_.name(), in_.line_number() + 1, "the file changed while it was read");
    if (plain < whole) {
      // A list that is not plain goes to the reader; the view goes on after it.
      const size_t next = (plain + 1) * L;
      if (next < lines_.size()) {
        pos_ = lines_[next].first;
        line_ -= static_cast<long>(lines_.size() - next);
      }
      lines_.clear();
      read_sequential(out + plain * n, n);
      out += (plain + 1) * n;
      m -= plain + 1;
      continue;
    }
    lines_.clear();
    if (whole == m) return;
    // The end of the file, or lists too long for the view: the reader reads
    // the rest, and every list after them.
    give_up();
    out += whole * n;
    m -= whole;
  }
}

void FixedLists::read(std::span<float> out) { read_lists(out.data(), 1, out.size()); }

void FixedLists::append_lists(std::vector<float>& v, size_t count, size_t n) {
  // In batches of about a quarter of a million values, each allocated once
  // its lines are found: a count that the file does not hold costs no more
  // memory than the values it does hold.
  const size_t batch = std::max<size_t>(1, (size_t{1} << 18) / std::max<size_t>(n, 1));
  for (size_t done = 0; done < count;) {
    const size_t m = std::min(batch, count - done);
    const size_t at = v.size();
    v.resize(at + m * n);
    read_lists(v.data() + at, m, n);
    done += m;
  }
}

void read_columns(LineReader& in, const Layout& layout, int per_line, int width, std::vector<float>& v,
                  size_t count, size_t n, int threads) {
  if (threads <= 1) {
    read_columns(in, layout, v, count, n);
    return;
  }
  FixedLists lists(in, layout, per_line, width, 0, threads);
  v.clear();
  lists.append_lists(v, count, n);
}

void read_square_by_rows(LineReader& in, const Layout& layout, int per_line, int width, std::vector<float>& v,
                         size_t n, int threads) {
  read_columns(in, layout, per_line, width, v, n, n, threads);
  transpose_square(v, n);
}

}  // namespace tal
