/*
 * Carries a program from its title to its opened data sets. The title goes to the console first,
 * then the output prefix is searched for with an error file open to take messages, and file names
 * are built from that prefix. Failures are written out before the run is stopped.
 */
#include "common/runtime/startup.hpp"

#include <filesystem>

#include "common/input/findinp.hpp"
#include "common/report/format.hpp"
#include "common/runtime/errors.hpp"
#include "common/runtime/messages.hpp"

namespace tal {

namespace {

const Layout kNoPrefix(R"(" ERROR FINDING INPUT FILES.  OUTNAM MUST BE SPECIFIED AS A",/,)"
                       R"(" STRING OTHER THAN ""NONE"" IN THE OBS FILE.  THE FILE",/,)"
                       R"(1X,A," MAY CONTAIN ADDITIONAL DIAGNOSTIC INFORMATION")");
// Four quotes stand for one printed quote, so the name x appears as "x".
const Layout kOpenError(R"(" ERROR OPENING FILE ","""",A,""""," -- STOP EXECUTION")");

}  // namespace

void write_title(OutputUnit& out, const ProgramIdentity& id) {
  const std::string version = padded(std::string(id.version), 40);
  write(out, id.title, {std::string_view(version)});
}

void show_title(const ProgramIdentity& id, Console& console) {
  write_list(console.out, {});
  write_title(console.out, id);
}

std::string start_program(const ProgramIdentity& id, const char* arg, Console& console) {
  show_title(id, console);
  return find_prefix(id, arg, console);
}

std::string find_prefix(const ProgramIdentity& id, const char* arg, Console& console) {
  FileUnit errors(id.error_file);
  std::string outnam;
  FINDINP(MessageUnit{id.message_unit, &errors, id.error_file}, outnam, id.read_unit, arg, console);
  // NONE means that no prefix was found: the error file is closed but kept, since the message
  // refers the user to it.
  if (trimmed(outnam) == "NONE") {
    write(console.out, kNoPrefix, {std::string_view(id.error_file)});
    errors.close();
    stop_plain(kStatusWrong);
  }
  errors.close_and_delete();
  return outnam;
}

std::string file_name(const std::string& outnam, std::string_view suffix) {
  // For example, "RUN1  " with ".OUT" gives "RUN1.OUT".
  return trimmed(outnam) + std::string(suffix);
}

void open_data_set(LineReader& in, const std::string& name, Console& console) {
  if (in.open(name)) return;
  write(console.out, kOpenError, {std::string_view(name)});
  note(cannot_open("the data set", name, in.open_error()));
  stop_plain(kStatusWrong);
}

void reject(OutputUnit& report, const std::string& text) {
  // Written first, because stop_message does not return.
  write_list(report, {text});
  stop_message(text, kStatusWrong);
}

}  // namespace tal
