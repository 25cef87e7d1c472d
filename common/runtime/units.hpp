#pragma once
// Destinations of written lines: report and data files, written exactly, and
// the console, which reads the first character of every line as spacing control.

#include <cstdio>
#include <iosfwd>
#include <string>
#include <string_view>

namespace tal {

class OutputUnit {
 public:
  virtual ~OutputUnit() = default;
  // Writes one whole line; the line end is added here.
  virtual void put_line(std::string_view line) = 0;
};

// A text file created (or overwritten) for writing. Lines end with a line feed.
// Every write and the close are checked: a failure (a full disk, a file-size
// limit) is a failed write, an InputError that names the file and the
// system's reason. The destructor cannot throw; it hands a failure of its
// close to note_write_failure, and run_program reports it.
class FileUnit : public OutputUnit {
 public:
  // Creates the file; a file that cannot be created is a failed open (InputError).
  explicit FileUnit(std::string path);
  ~FileUnit() override;
  FileUnit(const FileUnit&) = delete;
  FileUnit& operator=(const FileUnit&) = delete;

  void put_line(std::string_view line) override;
  void close();
  // Closes the file and removes it from the disk; what was written is
  // discarded, so a failure to write it does not matter.
  void close_and_delete();
  const std::string& path() const { return path_; }

 private:
  [[noreturn]] void fail(int err);
  static constexpr size_t kBufferSize = size_t{1} << 20;
  std::string path_;
  std::FILE* file_ = nullptr;
  bool failed_ = false;  // a failure has been reported; the close says no more
};

// Standard output seen through the spacing control: " " (or any character
// other than "0", "1", "+") gives the rest and a line feed; "0" a line feed
// first; "1" a form feed first; "+" a carriage return first. An empty line is
// a line feed.
class ConsoleUnit : public OutputUnit {
 public:
  explicit ConsoleUnit(std::ostream& out) : out_(out) {}
  void put_line(std::string_view line) override;
  void flush();

 private:
  std::ostream& out_;
};

// What the programs talk to: console lines out, typed lines in.
struct Console {
  ConsoleUnit& out;
  std::istream& in;
};

// Whether standard input and standard error are both interactive terminals.
bool console_is_interactive();
// Whether standard input alone is an interactive terminal.
bool input_is_interactive();

}  // namespace tal
