#pragma once
// The free-form values of a run of whole lines, converted by one task of a
// parallel reader (free_reals.hpp, drumel's covariance rows): each line's
// count of values (runs of non-blank characters) and the values from its
// first on up to the first that is not plain (a comma, slash or asterisk in
// it) or does not convert. What the fast conversion of a line cannot vouch
// for is left to the file's own reader, which gives the values and messages.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tal {

// Characters that give a free-form statement a meaning beyond a list of values.
inline bool free_form_special(char c) { return c == ',' || c == '/' || c == '*'; }

// A line converted: the start of the following line, its number of values,
// and how many of them from its first on are plain and convert; those are at
// `first` in the values of its run. A line longer than a line reader holds
// counts one value and none usable.
struct FreeLine {
  std::size_t next = 0, first = 0;
  std::uint32_t values = 0, usable = 0;
};

// A run of whole lines [begin, end) of a block; on cache lines of its own,
// since the ends of its vectors move with every value.
template <typename T>
struct alignas(128) FreeLines {
  std::size_t begin = 0, end = 0;
  std::vector<FreeLine> lines;
  std::vector<T> values;
};

// Converts the lines of p in the block b; p.end is the end of a line or of
// the file. T is float or double.
template <typename T>
void convert_free_lines(const char* b, FreeLines<T>& p);

}  // namespace tal
