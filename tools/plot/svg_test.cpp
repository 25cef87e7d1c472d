#include "tools/plot/svg.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/runtime/errors.hpp"

namespace plot {
namespace {

TEST(XmlText, MarkupAndBadBytes) {
  EXPECT_EQ(xml_text("A&B<C>\"D'"), "A&amp;B&lt;C&gt;&quot;D&apos;");
  EXPECT_EQ(xml_text("Brunnen_\xc3\xbc"), "Brunnen_\xc3\xbc");  // valid UTF-8 stays
  EXPECT_EQ(xml_text("X\xff\xfeY"), "X??Y");
  EXPECT_EQ(xml_text("a\tb\x01"), "a?b?");
  EXPECT_EQ(xml_text("\xc3"), "?");              // a sequence cut short
  EXPECT_EQ(xml_text("\xc0\xaf"), "??");         // an overlong form
  EXPECT_EQ(xml_text("\xed\xa0\x80"), "???");    // a surrogate
  EXPECT_EQ(shown_length("Brunnen_\xc3\xbc"), 9u);
}

TEST(Num, TwoDecimalsWithoutNegativeZero) {
  EXPECT_EQ(num(1.005), "1.00");  // 1.005 is stored a little below
  EXPECT_EQ(num(-0.001), "0.00");
  EXPECT_EQ(num(-12.345), "-12.35");
  EXPECT_EQ(num(NAN), "0");
}

TEST(SvgWriter, ClosesOpenGroupsAndBreaksCommentDashes) {
  SvgWriter w(10, 20);
  w.open("g", {{"class", "a\"b"}});
  w.comment("x--y");
  w.text({{"x", "1"}}, "<t>");
  const std::string s = w.finish();
  EXPECT_NE(s.find("viewBox=\"0 0 10.00 20.00\""), std::string::npos);
  EXPECT_NE(s.find("class=\"a&quot;b\""), std::string::npos);
  EXPECT_NE(s.find("<!-- x- -y -->"), std::string::npos);
  EXPECT_NE(s.find("<text x=\"1\">&lt;t&gt;</text>"), std::string::npos);
  EXPECT_EQ(s.substr(s.size() - 14), "  </g>\n</svg>\n");
}

class AtomicWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = (std::filesystem::temp_directory_path() / "plot-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    dir = t;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  size_t entries() const {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
  }
  std::filesystem::path dir;
};

TEST_F(AtomicWrite, ReplacesTheFileWhole) {
  const std::string path = (dir / "p.svg").string();
  std::ofstream(path) << "old";
  write_file_atomically(path, "new content\n");
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(s.str(), "new content\n");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicWrite, FailureLeavesNothingBehind) {
  std::filesystem::create_directories(dir / "p.svg" / "inside");
  try {
    write_file_atomically((dir / "p.svg").string(), "x");
    FAIL() << "no error";
  } catch (const tal::InputError& e) {
    EXPECT_EQ(e.file(), (dir / "p.svg").string());
  }
  EXPECT_EQ(entries(), 1u);
  EXPECT_THROW(write_file_atomically((dir / "no" / "such" / "p.svg").string(), "x"), tal::InputError);
}

}  // namespace
}  // namespace plot
