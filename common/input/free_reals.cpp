#include "common/input/free_reals.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <system_error>

#include "common/input/free_lines.hpp"
#include "common/input/fields.hpp"
#include "common/input/growing.hpp"
#include "common/runtime/errors.hpp"
#include "common/runtime/threads.hpp"

namespace tal {

namespace {

// The view of the file from the line after `in`'s last one, block by block.
class View {
 public:
  View(LineReader& in, std::size_t block) : file_(open_view_of(in.name())) {
    if (file_ == nullptr) return;
    buf_.resize(std::max<std::size_t>(block, 16));
    for (long k = in.line_number(); k > 0;) {
      if (pos_ == end_ && !fill()) {
        close();
        return;
      }
      const void* nl = std::memchr(buf_.data() + pos_, '\n', end_ - pos_);
      if (nl == nullptr) {
        pos_ = end_;
        continue;
      }
      pos_ = static_cast<std::size_t>(static_cast<const char*>(nl) - buf_.data()) + 1;
      --k;
    }
  }
  ~View() { close(); }
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  bool open() const { return file_ != nullptr; }
  bool at_end() const { return eof_ && pos_ == end_; }
  const char* data() const { return buf_.data(); }
  std::size_t pos() const { return pos_; }
  void advance(std::size_t to) { pos_ = to; }

  // The end of the complete lines of the block from pos() on (a last line
  // without its end counts at the end of the file); reads more, growing the
  // block, until it holds a line or the file ends. pos() when none: the
  // file has ended, or a line is far longer than a line reader holds.
  std::size_t complete() {
    while (true) {
      if (eof_) return end_;
      const std::string_view rest(buf_.data() + pos_, end_ - pos_);
      const std::size_t nl = rest.rfind('\n');
      if (nl != std::string_view::npos) return pos_ + nl + 1;
      if (end_ - pos_ > LineReader::kMaxLine + 2) return pos_;
      if (!fill()) return eof_ ? end_ : pos_;
    }
  }

  // Moves the unread bytes to the front and reads after them; false at the
  // end of the file or on a read error. The bytes read ahead, if any, come
  // first.
  bool fill() {
    if (eof_) return false;
    std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
    if (end_ == buf_.size()) buf_.resize(buf_.size() * 2);
    std::size_t got = 0;
    if (ahead_used_ < ahead_.size()) {
      got = std::min(ahead_.size() - ahead_used_, buf_.size() - end_);
      std::memcpy(buf_.data() + end_, ahead_.data() + ahead_used_, got);
      ahead_used_ += got;
    } else if (ahead_failed_) {
      close();
      return false;
    } else {
      got = std::fread(buf_.data() + end_, 1, buf_.size() - end_, file_);
    }
    if (got == 0) {
      if (std::ferror(file_)) {
        close();
        return false;
      }
      eof_ = true;
    }
    end_ += got;
    return got > 0;
  }

  // Reads the bytes that the next fill() takes, once the block has been
  // taken up to `upto`, into storage of their own, so that another thread
  // may do it while the block is converted.
  void read_ahead(std::size_t upto) {
    if (eof_ || ahead_used_ < ahead_.size() || ahead_failed_) return;
    const std::size_t room = buf_.size() - (end_ - upto);
    ahead_.resize(room);
    const std::size_t got = std::fread(ahead_.data(), 1, room, file_);
    ahead_.resize(got);
    ahead_used_ = 0;
    ahead_failed_ = got == 0 && std::ferror(file_);
  }
  bool can_read_ahead() const { return file_ != nullptr && !eof_; }

 private:
  void close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
  }

  std::FILE* file_;
  std::vector<char> buf_;
  std::size_t pos_ = 0, end_ = 0;
  bool eof_ = false;
  std::vector<char> ahead_;  // read ahead, from ahead_used_ on not yet taken
  std::size_t ahead_used_ = 0;
  bool ahead_failed_ = false;
};

// The fast reading: true with the values appended to `v` and the lines of
// the statement read past in `in`; false with `v` and `in` as they were.
bool read_plain(LineReader& in, std::vector<float>& v, std::size_t n, int threads, std::size_t block,
                std::size_t part) {
  View view(in, block);
  if (!view.open() || in.line_number() == 0) return false;  // a first line may hold a byte-order mark
  const std::size_t size0 = v.size();
  // A value takes two bytes at least (a digit and a blank or a line end), so
  // the file bounds the values it holds: room for them at once.
  std::error_code ec;
  const std::uintmax_t bytes = std::filesystem::file_size(in.name(), ec);
  if (!ec) v.reserve(size0 + static_cast<std::size_t>(std::min<std::uintmax_t>(n, bytes / 2 + 1)));
  std::vector<FreeLines<float>> parts;
  std::size_t have = 0;
  long lines = 0;  // the lines of the statement
  while (true) {
    if (!view.open()) break;
    const std::size_t complete = view.complete();  // may move the block's bytes
    const std::size_t begin = view.pos();
    if (!view.open() || complete == begin) break;
    const char* b = view.data();
    const std::size_t count =
        std::clamp<std::size_t>((complete - begin) / std::max<std::size_t>(part, 1), 1, 4 * static_cast<std::size_t>(threads));
    if (parts.size() < count) parts.resize(count);
    std::size_t at = begin;
    for (std::size_t q = 0; q < count; ++q) {
      parts[q].begin = at;
      std::size_t cut = q + 1 == count ? complete : begin + (complete - begin) / count * (q + 1);
      cut = std::max(cut, at);
      if (cut < complete && cut > begin) {
        const void* nl = std::memchr(b + cut - 1, '\n', complete - (cut - 1));
        cut = nl != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nl) - b) + 1 : complete;
      }
      parts[q].end = cut;
      at = cut;
    }
    // One task reads the next block ahead while the others convert this one.
    const std::size_t ahead = view.can_read_ahead() ? 1 : 0;
    parallel_for(threads, count + ahead, 1, [&](std::size_t q0, std::size_t q1) {
      for (std::size_t q = q0; q < q1; ++q) {
        if (q < ahead) view.read_ahead(complete);
        else convert_free_lines(b, parts[q - ahead]);
      }
    });
    // The values in file order, line after line, up to the count; the line
    // that gives the last one ends the statement.
    for (std::size_t q = 0; q < count; ++q) {
      const FreeLines<float>& p = parts[q];
      for (const FreeLine& l : p.lines) {
        ++lines;
        const std::size_t need = n - have;
        const float* values = p.values.data() + l.first;
        if (l.usable >= need) {
          v.insert(v.end(), values, values + need);
          if (!in.skip_lines(lines))
            throw FileError(tal::FileFailure::Read, in.name(), in.line_number() + 1, "the file changed while it was read");
          return true;
        }
        if (l.usable < l.values) {
          v.resize(size0);
          return false;
        }
        v.insert(v.end(), values, values + l.values);
        have += l.values;
      }
    }
    view.advance(complete);
    if (view.at_end()) break;
  }
  v.resize(size0);
  return false;
}

}  // namespace

void read_free_reals(LineReader& in, std::vector<float>& v, std::size_t n, int threads, std::size_t block,
                     std::size_t part) {
  if (threads > 1 && n > 0) {
    const std::size_t size0 = v.size();
    try {
      if (read_plain(in, v, n, threads, block, part)) return;
    } catch (const std::bad_alloc&) {
      // No room for the blocks of the threads: read on one, as below.
      v.resize(size0);
    }
  }
  FreeReader r(in);
  append_values(r, v, n);
}

}  // namespace tal
