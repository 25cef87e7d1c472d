#pragma once
// Whole files and texts as the tests read them.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace taltest {

// The bytes of the file at `p`; empty when it cannot be read.
inline std::string file_content(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The lines of `text`, without their line ends.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// The lines, each ended by a line end.
inline std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

}  // namespace taltest
