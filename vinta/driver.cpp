#include "vinta/driver.hpp"

#include <iostream>

#include "common/input/line_reader.hpp"
#include "common/input/startup.hpp"
#include "common/report/format.hpp"
#include "common/runtime/errors.hpp"
#include "common/runtime/units.hpp"

namespace vinta {

namespace {

using tal::Layout;

const Layout kTitle(
    R"(35X,"VINTA2-2k",/,/,)"
    R"(16X,"TALVERN-2000 POST-PROCESSING PROGRAM TO CALCULATE",/,)"
    R"(8X,"MEASURES OF TOTAL, INTRINSIC, AND COMBINED INTRINSIC"," NONLINEARITY",/,)"
    R"(29X,"Version ",A,/)");

const tal::ProgramIdentity kIdentity{"VINTA.ERR", 3, 11, kTitle, "1.0.0 31/10/2003"};

}  // namespace

void run(const char* arg) {
  tal::ConsoleUnit console_out(std::cout);
  tal::Console console{console_out, std::cin};

  const std::string outnam = tal::start_program(kIdentity, arg, console);
  tal::FileUnit report(tal::file_name(outnam, ".#be"));
  tal::write_title(report, kIdentity);

  tal::LineReader b1, b2;
  tal::open_data_set(b1, tal::file_name(outnam, "._b1"), console);
  tal::open_data_set(b2, tal::file_name(outnam, "._b2"), console);

  tal::stop_plain(tal::kStatusDone);
}

}  // namespace vinta
