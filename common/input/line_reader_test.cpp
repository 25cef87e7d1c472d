/*
 * Checks the line reader against small files written to a temporary folder: which numeric fields
 * draw a warning, how surplus warnings are summed up, which leftover lines are reported, how a
 * byte-order mark is treated, what kinds of file are refused and where a long line is cut. The
 * fixture routes the shared warning sink into a vector, so its tests can compare message texts and
 * counts. The last two tests use no fixture and look at results and errors instead.
 */
#include "common/input/line_reader.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/input/fields.hpp"
#include "common/runtime/errors.hpp"
#include "tests/support/temp_dir.hpp"

namespace tal {
namespace {

// The warnings of the readers, caught instead of written.
class Warnings : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink is shared by the whole process and this lambda holds a pointer to the fixture, so
    // TearDown must remove it before the fixture is destroyed.
    LineReader::set_warning_sink([this](const std::string& w) { seen.push_back(w); });
  }
  // A null sink is an empty function, which sends warnings back to note().
  void TearDown() override { LineReader::set_warning_sink(nullptr); }
  // The name stays the same from call to call, so a test that needs several contents must open
  // them one after another.
  std::string file(const std::string& content) { return dir.write("data.txt", content); }
  taltest::TempDir dir;
  std::vector<std::string> seen;
};

TEST_F(Warnings, NumbersWhoseDigitsBlanksSeparate) {
  struct Case {
    const char* layout;
    const char* line;
    bool warned;
  };
  // Blanks around a number, or between a sign and its digits, separate no digits.
  const Case cases[] = {
      {"I5", "  200", false},         {"I5", " 2 00", true},          {"I5", "-  20", false},
      {"I5", "2   0", true},          {"F10.0", "   1.5E+03", false}, {"F10.0", "  1 .5", true},
      {"F10.0", " 1.5 -3", true},     {"F10.0", "  1.5E 3", true},    {"F10.0", "          ", false},
      {"F10.0", "     -0.25", false},
  };
  for (const Case& c : cases) {
    // Cases are independent: the list is emptied and a new reader starts its field count at 0.
    seen.clear();
    LineReader in;
    ASSERT_TRUE(in.open(file(std::string(c.line) + "\n")));
    const Layout layout(c.layout);
    if (c.layout[0] == 'I') {
      std::int32_t v = 0;
      read(in, layout, {&v});
    } else {
      float v = 0;
      read(in, layout, {&v});
    }
    EXPECT_EQ(seen.size(), c.warned ? 1u : 0u) << c.layout << " \"" << c.line << "\"";
  }
}

TEST_F(Warnings, NameTheFieldAndTheValueReadThenCountTheRest) {
  LineReader in;
  ASSERT_TRUE(in.open(file("    1    2\n  1 2  3 4\n 5 6 7 8 9\n")));
  std::int32_t a = 0, b = 0;
  read(in, Layout("2I5"), {&a, &b});
  read(in, Layout("2I5"), {&a, &b});
  std::int32_t v[5];
  read(in, Layout("5I2"), {&v[0], &v[1], &v[2], &v[3], &v[4]});
  ASSERT_EQ(seen.size(), 2u);  // "  1 2" and "  3 4"; " 5", " 6" ... hold one digit each
  EXPECT_EQ(seen[0], "warning: file \"" + (dir.path() / "data.txt").string() +
                         "\", line 2, columns 1-5 (\"  1 2\"): blanks separate the digits of this number; they are "
                         "ignored and it is read as 12: is a value shifted by a blank?");
  seen.clear();
  std::string eight;
  // Makes eight fields of three columns, each read as 11. Five are warned of during the read and
  // the other three are summed up by close().
  for (int k = 0; k < 8; ++k) eight += "1 1";
  ASSERT_TRUE(in.open(file(eight + "\n")));
  std::int32_t w[8];
  read(in, Layout("8I3"), {&w[0], &w[1], &w[2], &w[3], &w[4], &w[5], &w[6], &w[7]});
  EXPECT_EQ(w[7], 11);
  EXPECT_EQ(seen.size(), 5u);
  in.close();
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_NE(seen[5].find("has 3 more numeric fields whose digits are separated by blanks"), std::string::npos)
      << seen[5];
}

TEST_F(Warnings, LinesLeftOverAfterTheLastRecord) {
  const std::string path = file("  1\n  2\n\n   \n  x\n\n  y\n");
  LineReader in;
  ASSERT_TRUE(in.open(path));
  std::int32_t v = 0;
  read(in, Layout("I3"), {&v});
  read(in, Layout("I3"), {&v});
  in.finish_reading();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "warning: file \"" + path +
                         "\" has lines left over after line 2, the last that this run reads: lines 5, 7; do the counts "
                         "and switches of the data set match its records?");
  // Blank lines at the end are nothing left over.
  seen.clear();
  ASSERT_TRUE(in.open(file("  1\n\n  \n")));
  read(in, Layout("I3"), {&v});
  in.finish_reading();
  EXPECT_TRUE(seen.empty());
  // Nor are blank lines that end in carriage returns, one or more.
  ASSERT_TRUE(in.open(file("  1\r\n\r\n \r\r\n\t\r")));
  read(in, Layout("I3"), {&v});
  in.finish_reading();
  EXPECT_TRUE(seen.empty()) << seen.front();
}

TEST_F(Warnings, AByteOrderMarkIsSkippedAndSaidOnce) {
  const std::string path = file("\xEF\xBB\xBF# comment\r\nline\n");
  LineReader in;
  // Opening reads nothing yet, so the warning arises during the first read. Reading on to the end
  // shows that it is not repeated.
  ASSERT_TRUE(in.open(path));
  std::string line;
  ASSERT_EQ(in.read(line), LineStatus::Ok);
  EXPECT_EQ(line, "# comment");
  ASSERT_EQ(in.read(line), LineStatus::Ok);
  EXPECT_EQ(line, "line");
  EXPECT_EQ(in.read(line), LineStatus::End);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "the file \"" + path + "\" begins with a UTF-8 byte-order mark; it is skipped");
  // A mark alone is an empty file; one later in the file is text.
  ASSERT_TRUE(in.open(file("\xEF\xBB\xBF")));
  // The mark is skipped, and the refill that follows finds no bytes, so no empty line is
  // delivered.
  EXPECT_EQ(in.read(line), LineStatus::End);
  ASSERT_TRUE(in.open(file("a\xEF\xBB\xBF\n")));
  ASSERT_EQ(in.read(line), LineStatus::Ok);
  EXPECT_EQ(line, "a\xEF\xBB\xBF");
}

TEST(LineReader, OpensRegularFilesOnly) {
  taltest::TempDir dir;
  // Nothing ever writes to this FIFO, so an open that waited for a writer would hang the test.
  ASSERT_EQ(mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    const char* why;
  };
  // The blank name is refused before the system is asked; the absent file carries the system's own
  // error text.
  const Case cases[] = {
      {(dir.path() / "fifo").string(), "not a regular file but a FIFO (named pipe)"},
      {"/dev/zero", "not a regular file but a terminal or device"},
      {"/dev/null", "not a regular file but a terminal or device"},
      {dir.path().string(), "not a regular file but a folder"},
      {(dir.path() / "absent").string(), "No such file or directory"},
      {"", "the name is blank"},
  };
  for (const Case& c : cases) {
    LineReader in;
    EXPECT_FALSE(in.open(c.path)) << c.path;
    EXPECT_EQ(in.open_error(), c.why) << c.path;
  }
}

TEST(LineReader, HoldsALineUpToItsCap) {
  taltest::TempDir dir;
  const size_t cap = LineReader::kMaxLine;
  std::string content(cap + 100, '7');
  // The third line has cap - 1 blanks and then "5 6", cap + 2 bytes in all. The 5 is the last byte
  // kept, so nothing shows whether more digits followed it.
  content += "\r\nnext\n" + std::string(cap - 1, ' ') + "5 6\n";
  const std::string path = dir.write("long.txt", content);
  LineReader in;
  ASSERT_TRUE(in.open(path));
  std::string line;
  ASSERT_EQ(in.read(line), LineStatus::Ok);
  EXPECT_EQ(line.size(), cap);
  EXPECT_TRUE(in.truncated());
  ASSERT_EQ(in.read(line), LineStatus::Ok);
  EXPECT_EQ(line, "next");
  // The flag describes the line read last, so a short line clears it.
  EXPECT_FALSE(in.truncated());
  // A free-form read that reaches the cap fails rather than take a value cut short.
  float a = 0, b = 0;
  try {
    read_free(in, {&a, &b});
    FAIL() << "read " << a << " " << b;
  } catch (const FileError& e) {
    EXPECT_EQ(e.kind(), tal::FileFailure::LineTooLong);
    // The failing line is named by its own number, counting the truncated first line as one.
    EXPECT_EQ(e.line(), 3);
  }
}

}  // namespace
}  // namespace tal
