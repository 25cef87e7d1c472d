/*
 * Ends a run early by throwing, and words the diagnostics for files. The stop functions throw a
 * StopRequest, which has no std::exception base, so a handler for that type lets it pass. A
 * FileError composes its full text once, at construction, and what() returns it. Noted write
 * failures share one string, kept without a lock.
 */
#include "common/runtime/errors.hpp"

#include <utility>

namespace tal {

namespace {
std::string g_write_failure;
}  // namespace

void note_write_failure(const FileError& e) {
  // An empty string means nothing noted. A composed message is never empty, so the first failure
  // blocks later ones.
  if (g_write_failure.empty()) g_write_failure = e.what();
}

std::string take_write_failure() {
  std::string s;
  // The swap leaves the global empty, so a new failure can be noted afterwards.
  s.swap(g_write_failure);
  return s;
}

void stop_plain(int status) { throw StopRequest{status, false, {}}; }

void stop_message(std::string message, int status) { throw StopRequest{status, true, std::move(message)}; }

const char* words_of(FileFailure kind) {
  switch (kind) {
    case FileFailure::Open:
      return "open error";
    case FileFailure::Create:
      return "creation error";
    case FileFailure::Read:
      return "read error";
    case FileFailure::Write:
      return "write error";
    case FileFailure::Rename:
      return "rename error";
    case FileFailure::EndOfFile:
      return "end of file";
    case FileFailure::LineTooLong:
      return "line too long";
    case FileFailure::BadField:
      return "error converting a field";
    case FileFailure::BadFreeValue:
      return "error converting a free-form value";
    case FileFailure::NotPlotData:
      return "not a plot-data file";
  }
  return "error";
}

// The base is initialised before the members, so compose reads the strings before they are moved
// from.
FileError::FileError(FileFailure kind, std::string file, long line, int first_col, int last_col, std::string field,
                     std::string detail)
    : std::runtime_error(compose(kind, file, line, first_col, last_col, field, detail)),
      kind_(kind),
      file_(std::move(file)),
      line_(line),
      first_col_(first_col),
      last_col_(last_col),
      field_(std::move(field)),
      detail_(std::move(detail)) {}

FileError::FileError(FileFailure kind, std::string file, long line, std::string detail)
    : FileError(kind, std::move(file), line, 0, 0, {}, std::move(detail)) {}

std::string FileError::compose(FileFailure kind, const std::string& file, long line, int first_col, int last_col,
                               const std::string& field, const std::string& detail) {
  std::string s = std::string(words_of(kind)) + " in file \"" + file + "\"";
  if (line > 0) s += ", line " + std::to_string(line);
  if (first_col > 0) {
    s += ", columns " + std::to_string(first_col) + "-" + std::to_string(last_col);
    s += " (\"" + field + "\")";
  }
  if (!detail.empty()) s += ": " + detail;
  return s;
}

}  // namespace tal
