/*
 * Checks the word routines column by column: where words begin and end, how they convert, what is
 * written when a conversion fails, how case and length are handled, and how comment lines are
 * echoed and long lines fitted. Output goes to a unit that collects lines in memory, and stops are
 * caught as StopRequest. Most URWORD checks use the silent mode, where a failure shows as an "E"
 * in the last column and the calls can go on.
 */
#include "common/input/words.hpp"

#include <gtest/gtest.h>

#include "tests/support/collect_unit.hpp"

#include <string>
#include <vector>

#include "common/runtime/errors.hpp"
#include "tests/support/temp_dir.hpp"

namespace tal {
namespace {

using Lines = taltest::CollectUnit;

// Pads with blanks to the length that URWORD takes as the declared one; longer input would be cut.
std::string buffer(const std::string& s, size_t len = 200) {
  std::string t = s;
  t.resize(len, ' ');
  return t;
}

struct Word {
  int kbeg, kend, kol;
};

// Calls URWORD repeatedly (code 0) and records where each word is found.
std::vector<Word> words(std::string text, int calls) {
  std::vector<Word> out;
  // kol is carried from call to call, which is what makes each call find the following word. ival
  // and rval need no start value, as code 0 never touches them.
  int kol = 1, kbeg = 0, kend = 0;
  std::int32_t ival;
  double rval;
  for (int k = 0; k < calls; ++k) {
    URWORD(text, kol, kbeg, kend, 0, ival, rval, MessageUnit{-1, nullptr}, 8);
    out.push_back({kbeg, kend, kol});
  }
  return out;
}

bool operator==(const Word& a, const Word& b) { return a.kbeg == b.kbeg && a.kend == b.kend && a.kol == b.kol; }
// Lets a failed comparison print the three columns instead of raw bytes.
void PrintTo(const Word& w, std::ostream* os) { *os << "{" << w.kbeg << "," << w.kend << "," << w.kol << "}"; }

TEST(Urword, LocatesWords) {
  using W = std::vector<Word>;
  EXPECT_EQ(words(buffer("OBS 8 data.obs"), 3), (W{{1, 3, 5}, {5, 5, 7}, {7, 14, 16}}));
  // Two commas in a row do not make an empty word: after "a" kol is 5, the second comma is skipped
  // and "b" is found in column 6. With no word left, all three values are 200.
  EXPECT_EQ(words(buffer("  a,,b"), 3), (W{{3, 3, 5}, {6, 6, 8}, {200, 200, 200}}));
  // The blank inside the quotes belongs to the word, and the quotes themselves lie outside columns
  // 2-12.
  EXPECT_EQ(words(buffer("'my file.obs' 3"), 2), (W{{2, 12, 14}, {15, 15, 17}}));
  EXPECT_EQ(words(buffer("''"), 1), (W{{200, 200, 3}}));
  // Without a closing quote the word runs to column 199, the last before the reserved one, so kol
  // ends up beyond the buffer.
  EXPECT_EQ(words(buffer("'abc"), 1), (W{{2, 199, 201}}));
  std::string edge = buffer("", 10);
  edge.replace(6, 4, "abcX");  // word in columns 7-9, a non-blank in column 10
  // The X is overwritten by the reserved blank, so it does not join the word.
  EXPECT_EQ(words(edge, 1), (W{{7, 9, 11}}));
}

TEST(Urword, ConvertsAndUpperCases) {
  std::string text = buffer("obs 12 8.0 1.5e2 00000000000000000008 123456789012345678901");
  int kol = 1, kbeg, kend;
  std::int32_t ival = -1;
  double rval = -1;
  MessageUnit silent{-1, nullptr};
  URWORD(text, kol, kbeg, kend, 1, ival, rval, silent, 8);
  EXPECT_EQ(text.substr(0, 10), "OBS 12 8.0");
  URWORD(text, kol, kbeg, kend, 2, ival, rval, silent, 8);
  EXPECT_EQ(ival, 12);
  // A failed conversion still moves kol on, so the next call gets 1.5e2.
  URWORD(text, kol, kbeg, kend, 2, ival, rval, silent, 8);  // 8.0 is no integer
  EXPECT_EQ(ival, 0);
  EXPECT_EQ(text.back(), 'E');
  URWORD(text, kol, kbeg, kend, 3, ival, rval, silent, 8);
  EXPECT_EQ(rval, 150.0);
  EXPECT_EQ(text.back(), ' ');                              // the flag is cleared by the next call
  URWORD(text, kol, kbeg, kend, 2, ival, rval, silent, 8);  // 20 digits: the whole field
  EXPECT_EQ(ival, 8);
  EXPECT_EQ(text.back(), ' ');
  URWORD(text, kol, kbeg, kend, 2, ival, rval, silent, 8);  // 21 digits
  EXPECT_EQ(text.back(), 'E');
  // The blank in the last column is what gets converted here, hence 0 and no flag.
  URWORD(text, kol, kbeg, kend, 2, ival, rval, silent, 8);  // no word left: 0, no error
  EXPECT_EQ(ival, 0);
  EXPECT_EQ(text.back(), ' ');
}

TEST(Urword, ConversionMessageAndStop) {
  std::string text = buffer("OBS 8.0 data.obs");
  int kol = 5, kbeg, kend;
  std::int32_t ival;
  double rval;
  Lines msg;
  try {
    // This unit has no name, so the stop carries no message of its own; the three lines are the
    // whole report.
    URWORD(text, kol, kbeg, kend, 2, ival, rval, MessageUnit{2, &msg}, 8);
    FAIL();
  } catch (const StopRequest& s) {
    EXPECT_EQ(s.status, kStatusWrong);
    EXPECT_FALSE(s.has_message);
  }
  ASSERT_EQ(msg.lines.size(), 3u);
  EXPECT_EQ(msg.lines[0], " ");
  EXPECT_EQ(msg.lines[1], " FILE UNIT   8 : ERROR CONVERTING \"8.0\" TO AN INTEGER IN LINE:");
  EXPECT_EQ(msg.lines[2], " " + text);
  // One leading blank and the full buffer of 200 columns.
  EXPECT_EQ(msg.lines[2].size(), 201u);

  Lines kb;
  kol = 1;
  std::string t2 = buffer("x", 20);
  // An input unit of 0 selects the keyboard wording.
  EXPECT_THROW(URWORD(t2, kol, kbeg, kend, 3, ival, rval, MessageUnit{0, &kb}, 0), StopRequest);
  EXPECT_EQ(kb.lines[1], " KEYBOARD INPUT : ERROR CONVERTING \"x\" TO A REAL NUMBER IN LINE:");
}

TEST(Ucase, ChangesLettersOnly) {
  std::string out;
  UCASE("abc-z  ", out, 5, 1);
  EXPECT_EQ(out, "ABC-Z");
  UCASE("AbC", out, 6, -1);
  EXPECT_EQ(out, "abc   ");
  UCASE("AbC", out, 3, 0);
  EXPECT_EQ(out, "AbC");
  try {
    UCASE("abcdef", out, 5, 1);
    FAIL();
  } catch (const StopRequest& s) {
    EXPECT_EQ(s.message, "STRING-LENGTH ERROR IN UCASE");
    EXPECT_EQ(s.status, kStatusWrong);
  }
}

TEST(NonbLen, LengthWithoutTrailingBlanks) {
  EXPECT_EQ(NONB_LEN(std::string(80, ' '), 80), 0);
  EXPECT_EQ(NONB_LEN(buffer("abc", 80), 80), 3);
  EXPECT_EQ(NONB_LEN("abc", 0), 0);
  // Column 5 holds the "d"; what lies beyond nchar is not looked at.
  EXPECT_EQ(NONB_LEN("abc def", 5), 5);
}

TEST(Urdcom, SkipsAndEchoesComments) {
  taltest::TempDir dir;
  // 120 characters long, so the echo is cut to 79 after its leading blank.
  const std::string long_comment = "#" + std::string(119, 'c');
  LineReader in;
  ASSERT_TRUE(in.open(dir.write("f", "# one   \n#\n" + long_comment + "\r\n  # not a comment\n#last\n")));
  Lines msg;
  std::string text(200, ' ');
  int kstat = -1;
  URDCOM(in, msg, text, kstat);
  EXPECT_EQ(kstat, 0);
  // A "#" after blanks does not make a comment; it has to stand in column 1.
  EXPECT_EQ(text, buffer("  # not a comment"));
  EXPECT_EQ(msg.lines, (std::vector<std::string>{" # one", " #", " " + long_comment.substr(0, 79)}));
  // Reads and echoes "#last", then meets the end of the file within the same call.
  URDCOM(in, msg, text, kstat);
  EXPECT_EQ(kstat, 1);
  EXPECT_EQ(text, buffer("#last"));  // the last comment stays in the buffer
  EXPECT_EQ(msg.lines.back(), " #last");
}

TEST(Urdcom, LongLinesAreCutOrKeptWhole) {
  taltest::TempDir dir;
  const std::string line(250, 'x');
  LineReader in;
  // A line of exactly 200 columns whose last word ends in column 200.
  const std::string full = "OBS 8 " + std::string(194, 'n');
  ASSERT_TRUE(in.open(dir.write("f", line + "\n" + line + "\n" + full + "\n")));
  Lines msg;
  std::string text(200, ' ');
  int kstat;
  URDCOM(in, msg, text, kstat);
  EXPECT_EQ(text, line.substr(0, 200));
  // Grows the buffer from 200 to 251 columns, the line and one blank.
  URDCOM(in, msg, text, kstat, true);
  EXPECT_EQ(text, line + " ");
  // Grown too, so that the column URWORD keeps blank lies after the word.
  text.assign(200, ' ');
  URDCOM(in, msg, text, kstat, true);
  EXPECT_EQ(text, full + " ");
  // In the grown buffer of 201 columns the last word keeps its final character in column 200.
  EXPECT_EQ(words(text, 3), (std::vector<Word>{{1, 3, 5}, {5, 5, 7}, {7, 200, 202}}));
}

}  // namespace
}  // namespace tal
