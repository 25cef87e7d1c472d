#include "drumel/driver.hpp"

#include <iostream>

#include "common/input/line_reader.hpp"
#include "common/input/startup.hpp"
#include "common/report/format.hpp"
#include "common/runtime/errors.hpp"
#include "common/runtime/units.hpp"

namespace drumel {

namespace {

using tal::Layout;

const Layout kTitle(
    R"(35X,"DRUMEL-2k",/,/,)"
    R"(16X,"TALVERN-2000 POST-PROCESSING PROGRAM TO CALCULATE",/,)"
    R"(1X,"CORRECTION FACTORS FOR CONFIDENCE REGION AND CONFIDENCE AND PREDICTION INTERVALS",/,)"
    R"(29X,"Version ",A,/)");

const tal::ProgramIdentity kIdentity{"DRUMEL.ERR", 3, 11, kTitle, "1.0.0 31/10/2003"};

}  // namespace

void run(const char* arg) {
  tal::ConsoleUnit console_out(std::cout);
  tal::Console console{console_out, std::cin};

  const std::string outnam = tal::start_program(kIdentity, arg, console);
  tal::FileUnit report(tal::file_name(outnam, ".#cf"));
  tal::write_title(report, kIdentity);

  tal::LineReader cf;
  tal::open_data_set(cf, tal::file_name(outnam, "._cf"), console);

  tal::stop_plain(tal::kStatusDone);
}

}  // namespace drumel
