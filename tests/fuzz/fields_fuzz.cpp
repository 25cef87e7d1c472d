// The input engine: the fixed-field layouts of every record kind that the
// data sets use, read with the variables they are read into, free-form reads
// of integers, reals and doubles, and the field conversions themselves.
// The first three bytes choose the layout, the number of values and the
// kinds; the rest is the text read. The warnings of numbers split by blanks
// and of lines left over are checked as they are given.

#include <cstdint>
#include <string>
#include <vector>

#include "common/input/fields.hpp"
#include "common/input/line_reader.hpp"
#include "tests/fuzz/fuzz_support.hpp"

namespace {

struct Kind {
  const char* layout;
  const char* values;  // i integer, f real, d double, a/A/N text of 10/12/15 characters; one letter: as many as asked
};

const Kind kKinds[] = {
    {"7I5,I10,F25.0,F10.0,4I5", "iiiiiiiidfiiii"},  // residual analysis: header
    {"2(G15.7,1X),I5,2X,A", "ffiA"},                // a weighted residual
    {"6(A10,1X)", "a"},                             // parameter names
    {"16F25.0", "d"},                               // covariance rows
    {"16F15.0", "f"},
    {"8F15.0", "f"},
    {"6F13.0", "f"},
    {"8F13.0", "f"},
    {"6(1X,F13.0)", "f"},
    {"16I5", "i"},
    {"8I10", "i"},
    {"6I10", "i"},
    {"5I10,2F14.0", "iiiiidf"},              // nonlinearity measures: header
    {"6(A12,1X)", "A"},                      // observation and interval names
    {"5I10,2F14.0,2I10", "iiiiidfi"},        // correction factors: header
    {"6(4X,A15),2X,A12,2X,I6", "NNNNNNAi"},  // a line of the plot-data file
};

void read_statement(tal::LineReader& in, const Kind& k, size_t count) {
  // Parsed once; a read statement keeps its layout.
  static std::vector<tal::Layout> layouts = [] {
    std::vector<tal::Layout> v;
    for (const Kind& kind : kKinds) v.emplace_back(kind.layout);
    return v;
  }();
  tal::FormatReader r(in, layouts[static_cast<size_t>(&k - kKinds)]);
  const std::string v = k.values;
  const size_t n = v.size() == 1 ? count : v.size();
  std::int32_t i = 0;
  float f = 0;
  double d = 0;
  std::string s;
  for (size_t j = 0; j < n; ++j) {
    switch (v.size() == 1 ? v[0] : v[j]) {
      case 'i':
        r.get(i);
        break;
      case 'f':
        r.get(f);
        break;
      case 'd':
        r.get(d);
        break;
      case 'a':
        r.get(tal::Chars{&s, 10});
        break;
      case 'A':
        r.get(tal::Chars{&s, 12});
        break;
      default:
        r.get(tal::Chars{&s, 15});
        break;
    }
  }
  r.finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const Kind& kind = kKinds[data[0] % (sizeof kKinds / sizeof kKinds[0])];
  const size_t count = data[1];
  const std::uint8_t flags = data[2];
  const std::string text(reinterpret_cast<const char*>(data) + 3, size - 3);

  // The conversions, on the text's first line, as one field.
  const std::string first = text.substr(0, text.find('\n'));
  std::string why;
  std::int32_t i = 0;
  float f = 0;
  double d = 0;
  tal::convert_int(first, i, why);
  tal::convert_real(first, flags >> 2 & 7, f, why);
  tal::convert_real(first, flags >> 2 & 7, d, why);

  const std::string path = fuzz::write_file("fields.txt", text);
  tal::LineReader in;
  if (!in.open(path)) return 0;
  fuzz::run_reading([&] {
    if (flags & 2) {
      for (int statement = 0; statement < 3; ++statement) {
        tal::FreeReader r(in);
        for (size_t j = 0; j < count; ++j) {
          switch (((flags >> 5) + j) % 3) {
            case 0:
              r.get(i);
              break;
            case 1:
              r.get(f);
              break;
            default:
              r.get(d);
              break;
          }
        }
      }
    } else {
      for (int statement = 0; statement < 3; ++statement) read_statement(in, kind, count);
    }
    // The rest of the file is left over; the count of the field warnings not shown.
    in.finish_reading();
  });
  return 0;
}
