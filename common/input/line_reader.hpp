#pragma once
// Sequential reading of a text file, one line at a time. A line ends at a
// line feed; a carriage return just before it is dropped too, so files
// written on Windows read exactly like the same files with plain line feeds.
// A last line without a line end is still a line. The file is read through a
// large buffer; a line is copied once, into storage that is reused.

#include <cstdio>
#include <memory>
#include <string>

namespace tal {

enum class LineStatus { Ok, End, Error };

class LineReader {
 public:
  LineReader() = default;
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Opens an existing file; false when it does not exist or cannot be opened.
  bool open(const std::string& path);
  void close();
  bool is_open() const { return file_ != nullptr; }

  LineStatus read(std::string& line);
  // Reads the next line for a read statement; the end of the file or an
  // unreadable line is a failed read (InputError) that names `what`.
  const std::string& next(const char* what);

  const std::string& name() const { return name_; }
  // Number of the line read last (0 before the first).
  long line_number() const { return line_number_; }

 private:
  // Refills the buffer; false at the end of the file or on a read error.
  bool refill();

  static constexpr size_t kBufferSize = size_t{1} << 20;

  std::FILE* file_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  size_t begin_ = 0;  // unread bytes are buffer_[begin_, end_)
  size_t end_ = 0;
  bool failed_ = false;
  std::string name_;
  long line_number_ = 0;
  std::string current_;
};

}  // namespace tal
