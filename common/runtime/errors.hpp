#pragma once
// The two ways a run ends early: a stop (the program's own decision, with or
// without a message) and a failed read, open, creation, write or rename of a
// file.

#include <stdexcept>
#include <string>

namespace tal {

// Exit statuses seen by the batch scripts that run the programs.
inline constexpr int kStatusDone = 0;      // the run did its job, or the user typed a blank name
inline constexpr int kStatusWrong = 1;     // a stop because something is wrong
inline constexpr int kStatusReadFail = 2;  // a read or open that failed without a branch of its own

// Thrown by the stop functions and caught once, in run_program.
struct StopRequest {
  int status = kStatusDone;
  bool has_message = false;
  std::string message;
};

// Plain stop: writes nothing of its own.
[[noreturn]] void stop_plain(int status);
// Stop with a message: the text goes to standard error exactly as given.
[[noreturn]] void stop_message(std::string message, int status);

// What failed with a file; the diagnostic opens with its words (words_of).
enum class FileFailure {
  Open,          // "open error"
  Create,        // "creation error"
  Read,          // "read error"
  Write,         // "write error"
  Rename,        // "rename error"
  EndOfFile,     // "end of file"
  LineTooLong,   // "line too long"
  BadField,      // "error converting a field"
  BadFreeValue,  // "error converting a free-form value"
  NotPlotData,   // "not a plot-data file"
};
const char* words_of(FileFailure kind);

// A read, open, creation, write or rename of a file that failed. Carries
// everything the diagnostic names.
class FileError : public std::runtime_error {
 public:
  FileError(FileFailure kind, std::string file, long line, int first_col, int last_col, std::string field,
            std::string detail);
  // A failure that concerns a whole file (open, create, end of file).
  FileError(FileFailure kind, std::string file, long line, std::string detail);

  FileFailure kind() const { return kind_; }
  const std::string& file() const { return file_; }
  long line() const { return line_; }
  int first_col() const { return first_col_; }
  int last_col() const { return last_col_; }
  const std::string& field() const { return field_; }
  const std::string& detail() const { return detail_; }

 private:
  static std::string compose(FileFailure kind, const std::string& file, long line, int first_col, int last_col,
                             const std::string& field, const std::string& detail);
  FileFailure kind_;
  std::string file_;
  long line_ = 0;
  int first_col_ = 0, last_col_ = 0;
  std::string field_, detail_;
};

// A failed write found where no exception may leave (a destructor that
// closes a file while the run ends another way). The first one is kept and
// taken by run_program, which reports it as a failed write.
void note_write_failure(const FileError& e);
// The failure noted, if any, and forgets it: an empty message when none.
std::string take_write_failure();

}  // namespace tal
