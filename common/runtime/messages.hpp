#pragma once
// Notes and warnings on standard error, and the form in which names and
// lines from the files appear in every console and standard-error message.

#include <string>
#include <string_view>

namespace tal {

// The program named at the start of every note ("quelt2-2k: ...").
void set_program_name(const char* name);
const char* program_name();

// The text with every byte below 32 and the byte 127 written as \xHH, so a
// damaged name or line cannot steer the terminal. Other bytes (letters of
// any code page, the backslash of a Windows path) stay as they are.
std::string escaped(std::string_view text);

// One line on standard error: the program's name, ": " and the text escaped.
// Standard output is flushed first, so the two keep their order on a terminal.
void note(std::string_view text);

// A file name as messages show it: quoted, and followed by the working folder
// when the name is relative.
std::string named_file(const std::string& name);

// The input file opened last (a data set, a report read back), for a
// message on a failure that cannot name its file itself: memory refused
// while the arrays of that file grow. Empty before any.
void set_last_input(const std::string& name);
std::string last_input();

}  // namespace tal
