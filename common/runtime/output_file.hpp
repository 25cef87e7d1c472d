#pragma once
// Output files of a run (reports, plot data, pictures, error files). Each is
// written under a new name of its own in the folder of its final name,
// created exclusively (a link or a file already there is never followed or
// reused), and renamed over the final name when the run stops, whichever
// way it stops. Two runs at once in one folder therefore never mix their
// lines, a final name that is a link to an input replaces the link and not
// the input, and a reader sees either the earlier file or the new one.
//
// A final name that is a device or a pipe itself (/dev/null), not a link to
// one, is written directly.
//
// Use: OutputFile out(path); out.write(...); out.commit(). The destructor
// commits an output that was neither committed nor discarded.
//
// Invariants:
// - Only the main thread creates, writes, commits and discards outputs
//   (the thread rule of stop_signals.hpp); debug builds assert it.
// - Every output open is in the list that a stop on a signal finishes
//   (OpenOutputs), however many are open.
// - The buffer ends in `whole_` whole lines; a stop on a signal writes those
//   and never a part of a line, nor a flush twice.

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "common/runtime/errors.hpp"

namespace tal {

class OutputFile {
 public:
  // Creates the new file beside `path`. A file that cannot be created (no
  // such folder, no permission, a folder of the final name) is a failed
  // creation: FileError naming `path` and the system's reason.
  explicit OutputFile(std::string path);
  // Commits; a failure is handed to note_write_failure (run_program reports it).
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Buffered; a failed write (a full disk, a file-size limit) is an
  // FileError naming the final name. After a failure, writes are ignored,
  // and the file ends with the last whole line that reached it.
  void write(std::string_view bytes);
  // `line` and a line feed.
  void write_line(std::string_view line);
  // Writes what is buffered, closes the file and renames it over the final
  // name. After a failed write the file is still renamed: it keeps what
  // reached the disk, as a failed run's report does.
  void commit();
  // As commit, but only when everything reached the disk; otherwise the new
  // file is removed (the final name keeps what it had) and the failed write
  // is thrown.
  void commit_whole();
  // Closes and removes the new file, if it is still the file created here;
  // the final name is not touched.
  void discard();

  const std::string& path() const { return path_; }
  // The name the file has until it is committed.
  const std::string& temporary_path() const { return temp_; }

  // For the stop on a signal (stop_signals.cpp): whole lines out, renamed.
  void finish_on_signal() noexcept;

 private:
  void release();
  // Writes the first n buffered bytes; false with `err` when that fails.
  bool flush(std::size_t n, int& err);
  [[noreturn]] void fail(tal::FileFailure kind, int err);
  // Writes what is buffered and closes; the reason of a failure, or 0.
  int close_file() noexcept;

  static constexpr std::size_t kBufferSize = std::size_t{1} << 20;
  std::string path_, temp_;
  int fd_ = -1;
  bool failed_ = false;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  unsigned long long size_ = 0;       // bytes that reached the file
  unsigned long long lines_end_ = 0;  // the end of its last whole line
  // Read by the signal stop, which may interrupt any step of the above.
  std::atomic<std::size_t> whole_{0};         // buffered bytes that end a line
  std::atomic<std::size_t> pending_{0};       // bytes being flushed
  enum class Flush { Idle, Begun, Written };  // Written: the bytes reached the file, the buffer not yet moved
  enum class Stage { Open, Closed, Done };    // Done: renamed or removed
  std::atomic<Flush> flush_{Flush::Idle};
  std::atomic<Stage> stage_{Stage::Open};
  std::atomic<bool> discarding_{false};  // to be removed, not renamed
  bool direct_ = false;                  // a device written as it is, never renamed
  unsigned long long device_ = 0, inode_ = 0;
  std::atomic<OutputFile*>* open_entry_ = nullptr;  // in OpenOutputs until done
};

// Writes `content` as the whole of a new file `path` (an OutputFile committed
// at once). A failure removes the new file and leaves `path` as it was.
void write_whole_file(const std::string& path, std::string_view content);

}  // namespace tal
