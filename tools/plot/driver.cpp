/*
 * Runs the plotting program from its arguments to the finished pictures. The prefix, from --prefix
 * or find_prefix, names the inputs; the count taken from the header is handed to the readers of
 * the residuals and the plot data, and an optional report adds the correlation. Then the residual
 * picture is written, followed by a probability picture or, when there is nothing to plot, a
 * picture with a message in its place.
 */
#include "tools/plot/driver.hpp"

#include <filesystem>
#include <iostream>

#include "common/input/findinp.hpp"
#include "common/input/line_reader.hpp"
#include "common/runtime/startup.hpp"
#include "common/report/format.hpp"
#include "common/runtime/errors.hpp"
#include "common/runtime/output_file.hpp"
#include "common/runtime/output_units.hpp"
#include "quelt/datasets.hpp"
#include "tools/plot/inputs.hpp"
#include "tools/plot/pictures.hpp"
#include "tools/plot/svg.hpp"

namespace plot {

namespace {

using tal::Layout;

const Layout kTitle(
    R"L(34X,"QUELT2-PLOT",/,/,)L"
    R"L(17X,"PICTURES OF THE RESIDUAL ANALYSIS OF QUELT2-2k",/,)L"
    R"L(28X,"Version ",A,/)L");
const tal::ProgramIdentity kIdentity{"QPLOT.ERR", 2, 8, kTitle, kVersion};

const Layout kUsage(
    R"L(" USAGE: quelt2-plot [NAME-FILE]",/,)L"
    R"L("        quelt2-plot --prefix OUTNAM")L");
const Layout kWrote(R"L(" PICTURE WRITTEN TO ",A)L");
const Layout kLeftOut(R"L(" ",A,": ",A," NON-FINITE VALUES LEFT OUT OF THE PICTURE")L");
const Layout kNoSets(R"L(" NO NORMAL PROBABILITY PLOT: THE PLOT-DATA FILE ",A," IS EMPTY")L");
// The L in the delimiters is needed here: the text itself contains a parenthesis followed by a
// quote, which would end a plain raw string early.
const Layout kNoSetsAsked(R"L(" (NO SIMULATED SETS OF RESIDUALS, NSETS < 1)")L");
const Layout kNoResiduals(R"L(" NO NORMAL PROBABILITY PLOT: NO WEIGHTED RESIDUALS IN ",A)L");

void write_picture(const std::string& name, const Picture& pic, tal::Console& console) {
  tal::write_whole_file(name, pic.svg);
  tal::write(console.out, kWrote, {std::string_view(name)});
}

}  // namespace

// Only the first argument, or the first two with --prefix, are looked at. A missing or blank name
// after --prefix prints the usage and stops; the line after the check reads args[1] and so depends
// on stop_plain not returning. The prefix is handed on padded to 80 characters, which is why run
// trims it before building the names of the pictures.
std::string prefix_from_arguments(const tal::ProgramIdentity& id, const std::vector<std::string>& args,
                                  const tal::Layout& usage, tal::Console& console) {
  if (!args.empty() && args[0] == "--prefix") {
    if (args.size() < 2 || args[1].find_first_not_of(' ') == std::string::npos) {
      tal::write(console.out, usage, {});
      tal::stop_plain(tal::kStatusWrong);
    }
    return tal::padded(args[1], 80);
  }
  return tal::find_prefix(id, args.empty() ? nullptr : args[0].c_str(), console);
}

void run(const std::vector<std::string>& args) {
  tal::ConsoleUnit console_out(std::cout);
  tal::Console console{console_out, std::cin};

  tal::show_title(kIdentity, console);
  const std::string outnam = prefix_from_arguments(kIdentity, args, kUsage, console);

  const std::string rs_name = tal::file_name(outnam, "._rs");
  const std::string ws_name = tal::file_name(outnam, "._ws");
  const std::string md_name = tal::file_name(outnam, "._md");
  const std::string nr_name = tal::file_name(outnam, ".#nr");

  // Everything is read before anything is written: bad input leaves the
  // pictures of an earlier run as they were.
  tal::LineReader rs;
  tal::open_data_set(rs, rs_name, console);
  // The header has to be read first, because its count is what the readers of the other two data
  // sets are given.
  const quelt::Header header = quelt::read_header(rs);
  const std::int64_t ndat = residual_count(header);
  tal::LineReader ws;
  tal::open_data_set(ws, ws_name, console);
  const std::vector<Residual> residuals = read_residuals(ws, ndat);
  tal::LineReader md;
  tal::open_data_set(md, md_name, console);
  const std::vector<Ranked> ranked = read_plot_data(md, ndat);
  // An empty plot-data file beside a header that asks for simulated sets
  // is the trace of an interrupted residual analysis, not a run without sets.
  if (ranked.empty() && header.NSETS >= 1 && ndat > 0) {
    tal::write(console.out, kNoSets, {std::string_view(md_name)});
    // Stops before the first picture is written, so earlier ones survive. With ndat of 0 an empty
    // file is expected whatever NSETS says, and the run goes on.
    tal::stop_message("the plot-data file is empty although NSETS = " + std::to_string(header.NSETS) +
                          ": run quelt2-2k again",
                      tal::kStatusWrong);
  }
  Correlation correlation;
  // The report is optional; one that is there but cannot be read (a FIFO,
  // a folder, no permission) is refused with the reason.
  tal::LineReader nr;
  std::error_code ec;
  // The error code keeps status from throwing. Only existence is asked, not whether it is a
  // regular file, so a folder or a FIFO also goes on to open_data_set. Without a report,
  // `correlation` keeps its initial state and is passed on like that.
  if (std::filesystem::exists(std::filesystem::status(nr_name, ec))) {
    tal::open_data_set(nr, nr_name, console);
    correlation = read_correlation(nr);
  }

  // Without trimming, the padding would end up as blanks between the prefix and "-residuals.svg".
  const std::string prefix = tal::trimmed(outnam);
  const Picture res = residual_picture(residuals, ws_name);
  write_picture(prefix + "-residuals.svg", res, console);
  if (res.left_out > 0) tal::write(console.out, kLeftOut, {std::string_view(ws_name), std::string_view(std::to_string(res.left_out))});

  const std::string prob_title = "Normal probability plot of the ordered weighted residuals";
  // Each of the three branches writes the probability picture, so one from an earlier run cannot
  // stay behind beside new residuals.
  if (ranked.empty() && ndat == 0) {
    tal::write(console.out, kNoResiduals, {std::string_view(rs_name)});
    write_picture(prefix + "-probability.svg",
                  message_picture(prob_title, "No weighted residuals: NOBS + NPRI + NPRF in " + rs_name + " is 0"),
                  console);
  } else if (ranked.empty()) {
    // NSETS is below 1 here: the check after reading has already stopped the run for an empty file
    // with NSETS of 1 or more and residuals present. That is what lets the messages name it as the
    // cause.
    tal::write(console.out, kNoSets, {std::string_view(md_name)});
    tal::write(console.out, kNoSetsAsked, {});
    write_picture(prefix + "-probability.svg",
                  message_picture(prob_title, "No simulated sets: the plot-data file " + md_name + " is empty (NSETS < 1)"),
                  console);
  } else {
    const Picture prob = probability_picture(ProbabilityInput{ranked, correlation, header.NSETS, nr_name});
    write_picture(prefix + "-probability.svg", prob, console);
    if (prob.left_out > 0)
      tal::write(console.out, kLeftOut, {std::string_view(md_name), std::string_view(std::to_string(prob.left_out))});
  }
}

}  // namespace plot
