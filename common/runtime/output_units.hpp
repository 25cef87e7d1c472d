#pragma once
// Destinations of written lines: report and data files, written exactly, and
// the console, which reads the first character of every line as spacing control.

#include <cstdio>
#include <iosfwd>
#include <string>
#include <string_view>

#include "common/runtime/output_file.hpp"

namespace tal {

class OutputUnit {
 public:
  virtual ~OutputUnit() = default;
  // Writes one whole line; the line end is added here.
  virtual void put_line(std::string_view line) = 0;
  // Writes whole lines at once, each ending with its line feed, as put_line
  // would write them one by one.
  virtual void put_text(std::string_view lines);
};

// Lines kept in memory, ended with line feeds, to be handed on in one piece
// through put_text: the text of a part of a report formatted on a worker.
class BufferUnit : public OutputUnit {
 public:
  void put_line(std::string_view line) override {
    text_.append(line);
    text_.push_back('\n');
  }
  void put_text(std::string_view lines) override { text_.append(lines); }
  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }

 private:
  std::string text_;
};

// A unit whose lines go nowhere: the echo of a reader that is not wanted.
class NullUnit : public OutputUnit {
 public:
  void put_line(std::string_view) override {}
};

// A text file written for a run: an OutputFile (output_file.hpp), so it
// replaces the file of its name when the run stops, whichever way it stops.
// Lines end with a line feed. Every write and the close are checked: a
// failure (a full disk, a file-size limit) is a failed write, an InputError
// that names the file and the system's reason. The destructor cannot throw;
// it hands a failure of its close to note_write_failure, and run_program
// reports it.
class FileUnit : public OutputUnit {
 public:
  // Creates the file; a file that cannot be created is a failed open (InputError).
  explicit FileUnit(std::string path) : file_(std::move(path)) {}

  void put_line(std::string_view line) override { file_.write_line(line); }
  void put_text(std::string_view lines) override { file_.write(lines); }
  // Writes the file whole under its name.
  void close() { file_.commit(); }
  // Removes what was written; a file of the same name from before, or from
  // another run, is left as it is.
  void close_and_delete() { file_.discard(); }
  const std::string& path() const { return file_.path(); }

 private:
  OutputFile file_;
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
