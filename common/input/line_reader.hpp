#pragma once
// Sequential reading of a text file, one line at a time. A line ends at a
// line feed; a carriage return just before it is dropped too, so files
// written on Windows read exactly like the same files with plain line feeds.
// A last line without a line end is still a line. The file is read through a
// large buffer; a line is copied once, into storage that is reused.
//
// Only a regular file is opened: a FIFO, a terminal or a device could make a
// read wait for ever or never end. A UTF-8 byte-order mark at the start of
// the file is skipped, and said once on standard error. No line is held
// beyond kMaxLine bytes: the rest of a longer line is read past and dropped,
// which no fixed-field record can notice (their fields end far earlier) and
// a free-form read reports as a failed read.
//
// The reader also gathers the warnings about what was read: fixed numeric
// fields whose digits are separated by blanks (read by the field rules,
// which ignore the blanks, but most likely a value shifted by a blank), and
// lines left over after the last record that a run needs.

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tal {

enum class LineStatus { Ok, End, Error };

class LineReader {
 public:
  // The longest part of a line that is kept: 16 MiB.
  static constexpr size_t kMaxLine = size_t{16} << 20;
  // At most this many warnings of one kind are given for a file, then a count.
  static constexpr int kWarningsShown = 5;

  LineReader() = default;
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Opens an existing regular file; false when it does not exist, cannot be
  // opened or is no regular file; open_error() then says why.
  bool open(const std::string& path);
  void close();
  bool is_open() const { return file_ != nullptr; }
  const std::string& open_error() const { return open_error_; }

  LineStatus read(std::string& line);
  // Reads past `count` lines without keeping them (lines that another view
  // of the file has read); false when the file ends or fails first.
  bool skip_lines(long count);
  // Reads the next line for a read statement; the end of the file or an
  // unreadable line is a failed read (FileError) that names `what`.
  const std::string& next(const char* what);

  const std::string& name() const { return name_; }
  // Number of the line read last (0 before the first).
  long line_number() const { return line_number_; }
  // The line read last was longer than kMaxLine; its rest was dropped.
  bool truncated() const { return truncated_; }

  // A fixed numeric field of the line read last, columns first..last, whose
  // digits are separated by blanks; `value` is the value it was read as.
  void warn_split_field(int first, int last, std::string_view field, const std::string& value);
  // The run has read every record it needs from this file: warns of lines
  // left over that hold anything but blanks, and gives the count of the
  // field warnings not shown. Reads the rest of the file.
  void finish_reading();

  // Where the warnings go (standard error through note() unless set).
  using WarningSink = std::function<void(const std::string&)>;
  static void set_warning_sink(WarningSink sink);
  static void warn(const std::string& text);

 private:
  // Refills the buffer; false at the end of the file or on a read error.
  bool refill();
  void summarize_fields();

  static constexpr size_t kBufferSize = size_t{1} << 20;

  std::FILE* file_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  size_t begin_ = 0;  // unread bytes are buffer_[begin_, end_)
  size_t end_ = 0;
  bool failed_ = false;
  bool at_start_ = true;
  bool truncated_ = false;
  std::string name_;
  std::string open_error_;
  long line_number_ = 0;
  std::string current_;
  long split_fields_ = 0;
  bool summarized_ = false;
};

// The lines of a file after the last one a run reads: the ones that hold
// anything but blanks are counted, the first few by number, and warned of.
class LeftOver {
 public:
  explicit LeftOver(long last_read) : last_(last_read) {}
  void line(long number, std::string_view text);
  // The warning, through the readers' warning sink, when any line was counted.
  void warn(const std::string& file) const;

 private:
  long last_;
  long count_ = 0;
  std::string shown_;
};

// A second, independent view of the regular file `path` for reading ahead
// ("rb"), or nullptr. Only a regular file, opened without waiting: had the
// name come to stand for a FIFO since the reader opened it, the reader alone
// reads on.
std::FILE* open_view_of(const std::string& path);

// The message for a failed open: what (the NAME file, the OBS file, the data
// set), the name with the working folder when the name is relative, and why.
std::string cannot_open(const std::string& what, const std::string& name, const std::string& why);

}  // namespace tal
