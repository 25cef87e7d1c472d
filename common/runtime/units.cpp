#include "common/runtime/units.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>

#include "common/runtime/errors.hpp"

namespace tal {

FileUnit::FileUnit(std::string path) : path_(std::move(path)) {
  file_ = std::fopen(path_.c_str(), "wb");
  if (file_ == nullptr) {
    throw InputError("error creating file", path_, 0, std::strerror(errno));
  }
}

FileUnit::~FileUnit() { close(); }

void FileUnit::put_line(std::string_view line) {
  if (file_ == nullptr) return;
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fputc('\n', file_);
}

void FileUnit::close() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

void FileUnit::close_and_delete() {
  close();
  std::remove(path_.c_str());
}

void ConsoleUnit::put_line(std::string_view line) {
  if (line.empty()) {
    out_ << '\n';
    return;
  }
  switch (line.front()) {
    case '0': out_ << '\n'; break;
    case '1': out_ << '\f'; break;
    case '+': out_ << '\r'; break;
    default: break;
  }
  out_ << line.substr(1) << '\n';
}

void ConsoleUnit::flush() { out_.flush(); }

bool console_is_interactive() { return isatty(STDIN_FILENO) && isatty(STDERR_FILENO); }

bool input_is_interactive() { return isatty(STDIN_FILENO); }

}  // namespace tal
