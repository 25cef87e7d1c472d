#pragma once
// What the whole-program tests know of the three programs, said once: their
// builds, their files and their console, and two small text helpers.
// Only for the e2e tests: the executables' places come from the build
// (QUELT_EXE, QUELT_PLAIN_EXE, MAKE_CASE_EXE and so on).

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace taltest {

struct Program {
  const char* name;                    // as in its messages: "quelt2-2k"
  const char* exe;                     // the build with the fast kernels
  const char* plain_exe;               // the build with the plain loops
  const char* case_maker;              // the generator of its large cases
  const char* report;                  // the suffix of its report: ".#nr"
  const char* error_file;              // written while the output prefix is sought
  std::vector<std::string> data_sets;  // the suffixes of the data sets it reads
  int read_unit;                       // the unit its NAME-file line must give
  const char* title_line;              // the program-name line as the console shows it
};

inline void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

// The three programs, in the order quelt2-2k, vinta2-2k, drumel-2k.
inline const std::vector<Program> kPrograms = {
    {"quelt2-2k",
     QUELT_EXE,
     QUELT_PLAIN_EXE,
     MAKE_CASE_EXE,
     ".#nr",
     "QUELT.ERR",
     {"._ws", "._rs"},
     8,
     "                                   QUELT2-2k"},
    {"vinta2-2k",
     VINTA_EXE,
     VINTA_PLAIN_EXE,
     MAKE_VINTA_CASE_EXE,
     ".#be",
     "VINTA.ERR",
     {"._b1", "._b2", "._b3", "._b4"},
     11,
     "                                  VINTA2-2k"},
    {"drumel-2k",
     DRUMEL_EXE,
     DRUMEL_PLAIN_EXE,
     MAKE_DRUMEL_CASE_EXE,
     ".#cf",
     "DRUMEL.ERR",
     {"._cf"},
     11,
     "                                  DRUMEL-2k"},
};

// Whether `text` holds `part`.
inline bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// `s` right-justified in a field of `w` characters (never cut).
inline std::string right(const std::string& s, std::size_t w) {
  return std::string(w > s.size() ? w - s.size() : 0, ' ') + s;
}

}  // namespace taltest
