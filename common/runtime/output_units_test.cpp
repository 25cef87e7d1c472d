/*
 * Checks the bytes the console unit writes for spacing characters, for an ordinary first
 * character, which is dropped, and for an empty line.
 */
#include "common/runtime/output_units.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace tal {
namespace {

// The bytes on standard output for each spacing-control character.
TEST(ConsoleUnit, FirstCharacterIsTheSpacingControl) {
  struct Case {
    const char* line;
    const char* bytes;
  };
  const Case cases[] = {
      {" shown", "shown\n"},     {"0after an empty line", "\nafter an empty line\n"},
      {"1new page", "\fnew page\n"}, {"+again", "\ragain\n"},
      {"xother", "other\n"},      {"", "\n"},
      {" ", "\n"},                {"  two blanks", " two blanks\n"},
  };
  for (const Case& c : cases) {
    // A new stream for each case, so the bytes compared come from one line alone.
    std::ostringstream out;
    ConsoleUnit console(out);
    console.put_line(c.line);
    EXPECT_EQ(out.str(), c.bytes) << "line \"" << c.line << "\"";
  }
}

}  // namespace
}  // namespace tal
