#pragma once
// Discovery of the output prefix: the NAME file (from the command line or
// typed at the keyboard), its line of file type OBS, and the first word of
// the OBS file.
//
// Names are never cut: a NAME-file name, an OBS-file name or a prefix longer
// than 80 characters is used whole; shorter ones are blank padded to 80.

#include <string>

#include "common/input/words.hpp"
#include "common/runtime/output_units.hpp"

namespace tal {

// FINDINP: returns OUTNAM in `outnam` (blank padded to at least 80
// characters), "NONE" when the NAME file has no OBS line or the OBS file names
// no prefix. Comment lines and conversion messages go to `msgu`; `inu` is the
// unit number shown in those messages. `arg` is the first command-line
// argument, or nullptr. Ends the run through a stop where the discovery
// cannot go on.
void FINDINP(MessageUnit msgu, std::string& outnam, int inu, const char* arg, Console& console);

// A file of this name exists (and is not a folder).
bool file_exists(const std::string& name);

// The name with its trailing blanks removed.
std::string trimmed(const std::string& name);

// Blank padded to at least `len` characters.
std::string padded(std::string s, size_t len);

}  // namespace tal
