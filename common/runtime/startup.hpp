#pragma once
// The start-up that the three programs share: the title on the console, the
// error file around the discovery of the output prefix, the names of the
// files built from the prefix, and the opening of the data sets.

#include <string>
#include <string_view>

#include "common/input/line_reader.hpp"
#include "common/report/layout.hpp"
#include "common/runtime/output_units.hpp"

namespace tal {

struct ProgramIdentity {
  const char* error_file;  // "QUELT.ERR", "VINTA.ERR", "DRUMEL.ERR"
  int message_unit;        // unit number of the error file
  int read_unit;           // unit number that reads the NAME, OBS and data files
  const Layout& title;     // the title block; its one value is the version field
  std::string_view version;  // the version text, printed in a 40-character field
};

// Writes the title block with the version text in its 40-character field.
void write_title(OutputUnit& out, const ProgramIdentity& id);

// Writes a line holding one blank and the title block to the console.
void show_title(const ProgramIdentity& id, Console& console);

// Creates the error file, finds OUTNAM, and either reports a missing prefix
// (the error file stays) or deletes the error file. Returns OUTNAM.
std::string find_prefix(const ProgramIdentity& id, const char* arg, Console& console);

// show_title, then find_prefix.
std::string start_program(const ProgramIdentity& id, const char* arg, Console& console);

// OUTNAM up to its last non-blank character followed by the suffix.
std::string file_name(const std::string& outnam, std::string_view suffix);

// Opens a data set that must exist; otherwise writes " ERROR OPENING FILE "
// and the name to the console and stops.
void open_data_set(LineReader& in, const std::string& name, Console& console);

// A data set that the program rejects: the reason as a list-directed line in
// the report and as the stop message (status kStatusWrong).
[[noreturn]] void reject(OutputUnit& report, const std::string& text);

}  // namespace tal
