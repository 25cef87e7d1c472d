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
  return file_ != nullptr;
}

void LineReader::close() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

LineStatus LineReader::read(std::string& line) {
  if (file_ == nullptr) return LineStatus::Error;
  line.clear();
  int c;
  bool any = false;
  while ((c = getc_unlocked(file_)) != EOF) {
    any = true;
    if (c == '\n') break;
    line.push_back(static_cast<char>(c));
  }
  if (c == EOF) {
    if (std::ferror(file_)) return LineStatus::Error;
    if (!any) return LineStatus::End;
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
