#include "common/input/fixed_lists.hpp"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstring>
#include <stdexcept>
#include <string>

#include "common/input/array_reads.hpp"
#include "common/input/fields.hpp"
#include "common/runtime/errors.hpp"
#include "common/runtime/threads.hpp"

namespace tal {

namespace {

constexpr size_t kBlock = size_t{1} << 20;
// The view holds a list of at most this many bytes; a longer one goes to the
// file's own reader.
constexpr size_t kMaxView = size_t{64} << 20;

}  // namespace

std::optional<RealFields> real_fields_of(const Layout& layout) {
  const std::vector<LayoutItem>& items = layout.items();
  const auto real = [](const LayoutItem& it) { return it.op == Op::F && it.w > 0; };
  if (items.size() == 1 && real(items[0])) return RealFields{1, items[0].w, items[0].d};
  if (items.size() == 3 && items[0].op == Op::Open && items[0].implicit && real(items[1]) && items[2].op == Op::Close &&
      items[0].n > 0)
    return RealFields{items[0].n, items[1].w, items[1].d};
  return std::nullopt;
}

FixedLists::FixedLists(LineReader& in, const Layout& layout, int threads, size_t lines_per_task)
    : in_(in), layout_(layout), threads_(threads), lines_per_task_(std::max<size_t>(lines_per_task, 1)) {
  const std::optional<RealFields> fields = real_fields_of(layout);
  if (fields) fields_ = *fields;
  if (threads_ > 1 && fields) {
    view_.emplace(in_.name(), kBlock, kMaxView);
    if (!view_->open()) view_.reset();
  }
}

FixedLists::~FixedLists() = default;

bool FixedLists::convert(size_t first, size_t last, size_t n, size_t lines_per_list, float* out) const {
  const size_t w = static_cast<size_t>(fields_.width), per = static_cast<size_t>(fields_.per_line);
  const char* b = view_->data() + view_->pos();
  std::string padded;
  std::string why;
  for (size_t l = first; l < last; ++l) {
    const std::string_view line(b + lines_[l].first, lines_[l].second);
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
      if (!convert_real(f, fields_.digits, values[k], why)) return false;
    }
  }
  return true;
}

void FixedLists::read_sequential(float* out, size_t n) {
  FormatReader r(in_, layout_);
  for (size_t k = 0; k < n; ++k) r.get(out[k]);
  r.finish();
}

size_t FixedLists::convert_lists(float* out, size_t m, size_t n) {
  if (!view_ || !view_->align(in_.line_number())) return 0;
  assert(view_->line() == in_.line_number());
  FileView& view = *view_;
  const size_t per = static_cast<size_t>(fields_.per_line);
  const size_t L = std::max<size_t>(1, (n + per - 1) / per);  // lines a list
  // The lines of the lists, gathered from pos() on; a fill keeps them, moved
  // with pos().
  lines_.clear();
  size_t at = view.pos();
  while (lines_.size() < m * L) {
    size_t text_end, next;
    if (view.line_at(at, text_end, next)) {
      lines_.emplace_back(at - view.pos(), text_end - at);
      at = next;
      continue;
    }
    if (view.at_end() || view.eof()) break;
    // A fill moves the bytes from pos() on to the front, even when it fails.
    const size_t gathered = at - view.pos();
    const bool more = view.fill();
    at = view.pos() + gathered;
    if (!more) break;
  }
  assert(lines_.size() <= m * L);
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
  const size_t lines = plain * L;
  view.advance(lines < lines_.size() ? view.pos() + lines_[lines].first : at, static_cast<long>(lines));
  // The end of the file, or lists too long for the view: the file's own
  // reader reads the rest, and every list after them.
  if (plain == whole && whole < m) view_.reset();
  lines_.clear();
  return plain;
}

void FixedLists::read_lists(float* out, size_t m, size_t n) {
  const size_t per = static_cast<size_t>(fields_.per_line);
  const size_t L = std::max<size_t>(1, (n + per - 1) / per);  // lines a list
  while (m > 0) {
    // What the view gives is read past in the reader; the next list, if
    // any, goes to the reader.
    const size_t done = convert_lists(out, m, n);
    read_past(in_, static_cast<long>(done * L));
    out += done * n;
    m -= done;
    if (m > 0) {
      read_sequential(out, n);
      out += n;
      --m;
    }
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

void read_columns(LineReader& in, const Layout& layout, std::vector<float>& v, size_t count, size_t n, int threads) {
  if (threads <= 1) {
    read_columns(in, layout, v, count, n);
    return;
  }
  FixedLists lists(in, layout, threads);
  v.clear();
  lists.append_lists(v, count, n);
}

void read_square_by_rows(LineReader& in, const Layout& layout, std::vector<float>& v, size_t n, int threads) {
  read_columns(in, layout, v, n, n, threads);
  transpose_square(v, n);
}

}  // namespace tal
