#include "quelt/driver.hpp"

#include <cstdio>
#include <iostream>
#include <memory>

#include "common/input/line_reader.hpp"
#include "common/input/startup.hpp"
#include "common/report/format.hpp"
#include "common/runtime/errors.hpp"
#include "common/runtime/units.hpp"

namespace quelt {

namespace {

using tal::Layout;

const Layout kTitle(
    R"(36X,"QUELT2-2k",/,/,)"
    R"(22X,"TALVERN-2000 POST-PROCESSING PROGRAM",/,)"
    R"(15X,"TO PERFORM ANALYSIS OF NON-LINEARITY AND RESIDUALS",/,)"
    R"(28X,"Version ",A,/)");
const Layout kReadFrom(R"(1X,"WEIGHTED RESIDUALS WILL BE READ FROM FILE ",A)");

const tal::ProgramIdentity kIdentity{"QUELT.ERR", 2, 8, kTitle, "1.0.0 25/06/2003"};

// The scratch file of the simulated sets: unnamed, gone when the run ends.
struct ScratchFile {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{std::tmpfile(), &std::fclose};
};

}  // namespace

void run(const char* arg) {
  tal::ConsoleUnit console_out(std::cout);
  tal::Console console{console_out, std::cin};

  ScratchFile scratch;
  const std::string outnam = tal::start_program(kIdentity, arg, console);

  tal::FileUnit report(tal::file_name(outnam, ".#nr"));
  const std::string version = tal::version_field(kIdentity.version);
  tal::write(report, kTitle, {std::string_view(version)});
  tal::FileUnit plot(tal::file_name(outnam, "._md"));

  tal::LineReader ws;
  const std::string ws_name = tal::file_name(outnam, "._ws");
  tal::open_data_set(ws, ws_name, console);
  tal::write(report, kReadFrom, {std::string_view(ws_name)});
  tal::LineReader rs;
  tal::open_data_set(rs, tal::file_name(outnam, "._rs"), console);

  tal::stop_plain(tal::kStatusDone);
}

}  // namespace quelt
