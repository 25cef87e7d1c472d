// The line reader with comment lines and the word parser: every line of the
// input through URDCOM (buffers of fixed and growing length), its words
// through URWORD with every conversion code, silent and with a message, and
// the case changes and lengths of UCASE and NONB_LEN.

#include <cstdint>
#include <string>

#include "common/input/line_reader.hpp"
#include "common/input/words.hpp"
#include "common/runtime/errors.hpp"
#include "tests/fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t length = 1 + data[0] % 250;
  const bool grow = data[1] & 1;
  const int kconv_shift = data[1] >> 1;
  const std::string path =
      fuzz::write_file("words.txt", std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2));
  tal::LineReader in;
  if (!in.open(path)) return 0;
  tal::NullUnit messages;
  std::string text(length, ' ');
  for (int lines = 0; lines < 64; ++lines) {
    int kstat = 0;
    URDCOM(in, messages, text, kstat, grow);
    if (kstat != 0) break;
    int kol = 1, kbeg = 0, kend = 0;
    std::int32_t ival = 0;
    double rval = 0;
    for (int w = 0; w < 16; ++w) {
      const int kconv = (kconv_shift + w) % 5;
      // Silent: an error leaves "E" in the last column.
      std::string copy = text;
      int kol2 = kol, kbeg2 = 0, kend2 = 0;
      URWORD(copy, kol2, kbeg2, kend2, kconv, ival, rval, tal::MessageUnit{-1, nullptr}, 8);
      if (kbeg2 < 1 || kend2 > static_cast<int>(copy.size()) || kbeg2 > kend2 + 1) __builtin_trap();
      // With a message: an error stops.
      fuzz::run_reading([&] {
        URWORD(text, kol, kbeg, kend, kconv, ival, rval, tal::MessageUnit{2, &messages, "X.ERR"}, 8);
      });
      if (kol > static_cast<int>(text.size())) break;
    }
    std::string upper;
    fuzz::run_reading([&] { tal::UCASE(text, upper, length / 2 + 1, data[1] % 3 - 1); });
    if (tal::NONB_LEN(text, static_cast<int>(text.size())) > static_cast<int>(text.size())) __builtin_trap();
  }
  return 0;
}
