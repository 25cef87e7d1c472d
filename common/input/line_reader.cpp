#include "common/input/line_reader.hpp"

#include <cerrno>
#include <cstring>

#include "common/runtime/errors.hpp"

namespace tal {

LineReader::~LineReader() { close(); }

bool LineReader::open(const std::string& path) {
  close();
  name_ = path;
  line_number_ = 0;
  if (path.empty()) return false;
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) return false;
  // The reader keeps its own buffer, so the C library needs none.
  std::setvbuf(file_, nullptr, _IONBF, 0);
  if (!buffer_) buffer_.reset(new char[kBufferSize]);
  begin_ = end_ = 0;
  failed_ = false;
  return true;
}

void LineReader::close() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

bool LineReader::refill() {
  begin_ = 0;
  end_ = std::fread(buffer_.get(), 1, kBufferSize, file_);
  if (end_ == 0 && std::ferror(file_)) failed_ = true;
  return end_ > 0;
}

LineStatus LineReader::read(std::string& line) {
  if (file_ == nullptr || failed_) return LineStatus::Error;
  line.clear();
  bool any = false;
  while (true) {
    if (begin_ == end_ && !refill()) {
      if (failed_) return LineStatus::Error;
      if (!any) return LineStatus::End;
      break;
    }
    any = true;
    const char* start = buffer_.get() + begin_;
    const size_t left = end_ - begin_;
    const char* nl = static_cast<const char*>(std::memchr(start, '\n', left));
    if (nl != nullptr) {
      line.append(start, static_cast<size_t>(nl - start));
      begin_ += static_cast<size_t>(nl - start) + 1;
      break;
    }
    line.append(start, left);
    begin_ = end_;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  ++line_number_;
  return LineStatus::Ok;
}

const std::string& LineReader::next(const char* what) {
  switch (read(current_)) {
    case LineStatus::Ok: return current_;
    case LineStatus::End:
      throw InputError("end of file", name_, line_number_ + 1,
                       std::string("the file ends before ") + what);
    case LineStatus::Error:
    default:
      throw InputError("read error", name_, line_number_ + 1,
                       std::string("the line cannot be read (") + what + "): " + std::strerror(errno));
  }
}

}  // namespace tal
