#pragma once
// The line reader with comment lines, the word parser, case changes and the
// length without trailing blanks. Columns are numbered from 1, as in the
// text buffers these routines serve: a buffer is a blank-padded string whose
// length L is its declared length.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/input/line_reader.hpp"
#include "common/runtime/output_units.hpp"

namespace tal {

// Where URWORD sends its conversion message: `number` < 0 is the silent mode;
// otherwise the message goes to `file` (the console unit when `number` is 0).
// A file with a `name` also gets a one-line summary of the message on
// standard error, so that a batch job shows why it stopped.
struct MessageUnit {
  int number = 0;
  OutputUnit* file = nullptr;
  const char* name = nullptr;
};

// URDCOM: reads lines of `in` into `text` (kept at its length L: padded with
// blanks, longer lines cut) until one does not begin with "#"; comment lines
// are echoed to `msg` with a leading blank, cut to 79 columns and stripped of
// trailing blanks. KSTAT: 0 a line, 1 end of file (`text` unchanged), 2 read
// error. With `grow`, `text` is lengthened instead of cutting a long line,
// so that it always keeps one column free after the line.
void URDCOM(LineReader& in, OutputUnit& msg, std::string& text, int& kstat, bool grow = false);

// URWORD: finds the next word of `text` from column `kol`; KCONV 1 upper-cases
// it in place, 2 converts it to an integer (I20), 3 to a real (F20.0). A
// conversion error writes a three-line message and stops, or in the silent
// mode sets the results to 0 and stores "E" in the last column.
void URWORD(std::string& text, int& kol, int& kbeg, int& kend, int kconv, std::int32_t& ival,
            double& rval, MessageUnit msgu, int inu);

// UCASE: STROUT of length `lout` = STRIN with letters upper-cased (KCASE > 0),
// lower-cased (KCASE < 0) or unchanged. Stops with "STRING-LENGTH ERROR IN
// UCASE" when STRIN's non-blank length exceeds `lout`.
void UCASE(std::string_view strin, std::string& strout, size_t lout, int kcase);

// NONB_LEN: the last column among 1..NCHAR that is not a blank, or 0.
int NONB_LEN(std::string_view str, int nchar);

}  // namespace tal
