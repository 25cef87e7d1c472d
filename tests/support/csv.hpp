#pragma once
// Reading an RFC 4180 table in tests: fields separated by commas, quoted
// fields with doubled quotes, every record ended by CR LF. A bare line feed
// or carriage return, or a last record without its CR LF, fails the test.

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace taltest {

inline std::vector<std::vector<std::string>> parse_csv(const std::string& s) {
  std::vector<std::vector<std::string>> rows(1);
  std::string f;
  bool quoted = false;
  for (size_t k = 0; k < s.size(); ++k) {
    const char ch = s[k];
    if (quoted) {
      if (ch == '"' && k + 1 < s.size() && s[k + 1] == '"') {
        f += '"';
        ++k;
      } else if (ch == '"') {
        quoted = false;
      } else {
        f += ch;
      }
    } else if (ch == '"') {
      quoted = true;
    } else if (ch == ',') {
      rows.back().push_back(f);
      f.clear();
    } else if (ch == '\r' && k + 1 < s.size() && s[k + 1] == '\n') {
      rows.back().push_back(f);
      f.clear();
      rows.emplace_back();
      ++k;
    } else if (ch == '\r' || ch == '\n') {
      ADD_FAILURE() << "a line end other than CR LF at " << k;
    } else {
      f += ch;
    }
  }
  EXPECT_TRUE(f.empty() && rows.back().empty()) << "the table does not end with CR LF";
  rows.pop_back();
  return rows;
}

}  // namespace taltest
