// The view of a file gives the lines that the line reader gives, from the
// line the reader has reached, whatever the size of its blocks.

#include "common/input/file_view.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace tal {
namespace {

// The lines of the view from the line `from` on, filling as it needs.
std::vector<std::string> view_lines(const std::string& path, long from, size_t block) {
  FileView view(path, block);
  std::vector<std::string> lines;
  if (!view.align(from)) return {"(closed)"};
  size_t at = view.pos();
  while (true) {
    size_t text_end, next;
    if (view.line_at(at, text_end, next)) {
      lines.emplace_back(view.data() + at, text_end - at);
      at = next;
      continue;
    }
    if (view.eof()) break;
    view.advance(at, static_cast<long>(lines.size()) + from - view.line());
    const bool more = view.fill();
    at = view.pos();
    if (!more && !view.eof()) break;
  }
  return lines;
}

std::vector<std::string> reader_lines(const std::string& path, long from) {
  LineReader in;
  EXPECT_TRUE(in.open(path));
  std::string line;
  EXPECT_TRUE(in.skip_lines(from));
  std::vector<std::string> lines;
  while (in.read(line) == LineStatus::Ok) lines.push_back(line);
  return lines;
}

TEST(FileView, TheLinesOfTheReader) {
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"plain lines", "a\nbb\n\nccc\n"},
      {"no line end at the end", "a\nbb\nccc"},
      {"carriage returns, the last line without its line feed", "a\r\nbb \r\n\r\nc\r"},
      {"a carriage return inside a line", "a\rb\nc\n"},
      {"a byte-order mark",
       "\xEF\xBB\xBF"
       "first\nsecond\n"},
      {"a byte-order mark later is text",
       "x\n\xEF\xBB\xBF"
       "y\n"},
  };
  LineReader::set_warning_sink([](const std::string&) {});
  for (const Case& c : cases) {
    taltest::TempDir dir;
    const std::string path = dir.write("view.txt", c.text);
    for (long from : {0L, 1L, 2L})
      for (size_t block : {size_t{16}, size_t{1} << 20})
        EXPECT_EQ(view_lines(path, from, block), reader_lines(path, from))
            << c.what << ", from line " << from << ", block " << block;
  }
  LineReader::set_warning_sink(nullptr);
}

TEST(FileView, AlignPastTheEndCloses) {
  taltest::TempDir dir;
  const std::string path = dir.write("view.txt", "a\nb");
  FileView at_end(path, 16);
  EXPECT_TRUE(at_end.align(2));
  EXPECT_TRUE(at_end.at_end());
  FileView past(path, 16);
  EXPECT_FALSE(past.align(3));
  EXPECT_FALSE(past.open());
}

#ifndef _WIN32
// Only a regular file is viewed: a FIFO leaves the view closed at once.
TEST(FileView, AFifoIsNotViewed) {
  taltest::TempDir dir;
  const std::string fifo = (dir.path() / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  FileView view(fifo, 16);
  EXPECT_FALSE(view.open());
  EXPECT_FALSE(view.align(0));
}
#endif

}  // namespace
}  // namespace tal
