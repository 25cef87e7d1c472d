// talvern-influence: finds the output prefix as the residual-analysis
// program does (the NAME file on the command line or typed, or --prefix
// OUTNAM), reads OUTNAM._rs and OUTNAM._ws and writes OUTNAM-influence.csv,
// OUTNAM-influence-groups.csv and OUTNAM-influence.svg beside them; the
// console shows the cut-offs with the numbers of rows beyond them and
// expected beyond them, the residuals with the largest Cook's distances and
// the groups (each full weight block, and every --group NAME1,NAME2,...).

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "common/report/format.hpp"
#include "common/runtime/errors.hpp"
#include "common/runtime/program.hpp"
#include "tools/diagnostics/influence.hpp"
#include "tools/plot/driver.hpp"

namespace {

using tal::Layout;

const Layout kTitle(R"L(30X,"TALVERN-INFLUENCE",/,/,)L"
                    R"L(13X,"INFLUENCE OF EACH OBSERVATION ON THE REGRESSION OF QUELT2-2k",/,)L"
                    R"L(28X,"Version ",A,/)L");
// The same identity goes to show_title and to prefix_from_arguments, so the title and the argument
// handling speak for one program.
const tal::ProgramIdentity kIdentity{"INFLU.ERR", 2, 8, kTitle, "1.0.0"};

// Printed for --help with the done status and for a bad --group with the wrong status;
// prefix_from_arguments receives it too.
const Layout kUsage(R"L(" USAGE: talvern-influence [NAME-FILE]",/,)L"
                    R"L("        talvern-influence --prefix OUTNAM",/,)L"
                    R"L("        either form with any number of --group NAME1,NAME2,...",/,)L"
                    R"L(/," WRITES OUTNAM-influence.csv (ONE ROW PER WEIGHTED RESIDUAL), OUTNAM-influence.svg",/,)L"
                    R"L(" AND OUTNAM-influence-groups.csv (ONE ROW PER GROUP: EACH FULL WEIGHT BLOCK, THEN",/,)L"
                    R"L(" EACH --group, WHOSE OBSERVATIONS ARE DELETED TOGETHER; COLUMNS group, members,",/,)L"
                    R"L(" leverage_sum, cook, F, df1, df2, p_value, names, note).")L");
const Layout kWroteTable(R"L(" TABLE WRITTEN TO ",A)L");
const Layout kWroteGroups(R"L(" GROUPS WRITTEN TO ",A)L");
const Layout kExpectedHeading(R"L(/," ROWS BEYOND THE CUT-OFFS, FOUND AND EXPECTED IF THE MODEL IS RIGHT:")L");
const Layout kExpected(R"L(3X,A,/,6X,A)L");
const Layout kGroupsHeading(R"L(/," GROUPS DELETED TOGETHER:")L");
const Layout kGroup(R"L(3X,A,/,6X,A)L");
const Layout kWrotePicture(R"L(" PICTURE WRITTEN TO ",A)L");
const Layout kNote(R"L(" NOTE: ",A)L");
const Layout kCutoffHeading(R"L(/," CUT-OFFS (N = ",A,", P = ",A,"):")L");
const Layout kCutoff(R"L(3X,A)L");
const Layout kLargestHeading(R"L(/," LARGEST COOK'S DISTANCES:")L");
const Layout kLargest(R"L(3X,A12,2X,A)L");

// Four significant digits, with trailing zeros dropped and an exponent for large or tiny values:
// 0.123456 gives 0.1235 and 12345.6 gives 1.235e+04. The console uses it throughout, so its
// numbers are rounded.
std::string short_number(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.4g", v);
  return buf;
}

// The order is: arguments, prefix, computation, the three files, then the console report.
// Everything printed is taken from the one Influence object that was also written to the files, so
// the report and the files agree up to rounding.
void run(const std::vector<std::string>& args) {
  tal::ConsoleUnit console_out(std::cout);
  tal::Console console{console_out, std::cin};
  tal::show_title(kIdentity, console);
  // --group NAME1,NAME2,... (repeatable) anywhere before the prefix.
  std::vector<diag::GroupRequest> groups;
  std::vector<std::string> rest;
  // Splits the arguments in two: groups collects the parsed lists and rest keeps everything else
  // in its order. For example, --group A,B --prefix OUT leaves one group and rest = {--prefix,
  // OUT}.
  for (size_t k = 0; k < args.size(); ++k) {
    // Acted on as soon as the loop reaches it, before any prefix is looked for or file read.
    if (args[k] == "--help") {
      tal::write(console.out, kUsage, {});
      tal::stop_plain(tal::kStatusDone);
    }
    if (args[k] != "--group") {
      rest.push_back(args[k]);
      continue;
    }
    // The bounds test must come first, since it keeps args[k + 1] from being read when --group is
    // the last word: with one argument, k + 1 = 1 >= 1 ends the test. A list that parses to no
    // names is refused in the same way.
    if (k + 1 >= args.size() || diag::parse_group(args[k + 1]).empty()) {
      tal::write(console.out, kUsage, {});
      // The loop relies on this call not returning; otherwise the code below would go on to read
      // the missing list.
      tal::stop_plain(tal::kStatusWrong);
    }
    // The increment consumes the list as well, so the next pass starts at the word after it and
    // the list does not end up in rest.
    groups.push_back(diag::parse_group(args[++k]));
  }
  // Sees the arguments without the --group pairs, so it has just the prefix forms to deal with.
  const std::string outnam = plot::prefix_from_arguments(kIdentity, rest, kUsage, console);

  const diag::Influence inf = diag::compute_influence(outnam, console, groups);
  // Kept as named strings because the string_view arguments below point into them without owning
  // the text.
  const std::string csv = diag::csv_file_name(outnam), svg = diag::svg_file_name(outnam),
                    gcsv = diag::groups_file_name(outnam);
  diag::write_influence_csv(inf, csv);
  tal::write(console.out, kWroteTable, {std::string_view(csv)});
  diag::write_groups_csv(inf, gcsv);
  tal::write(console.out, kWroteGroups, {std::string_view(gcsv)});
  diag::write_influence_svg(inf, svg);
  tal::write(console.out, kWrotePicture, {std::string_view(svg)});
  if (!inf.note.empty()) tal::write(console.out, kNote, {std::string_view(inf.note)});

  const std::string n = std::to_string(inf.n), p = std::to_string(inf.p);
  tal::write(console.out, kCutoffHeading, {std::string_view(n), std::string_view(p)});
  for (const diag::CutoffRule& c : diag::cutoff_rules(inf.cutoffs)) {
    const std::string rule = diag::written_rule(c, short_number(c.value));
    tal::write(console.out, kCutoff, {std::string_view(rule)});
  }
  tal::write(console.out, kExpectedHeading, {});
  // An expectation may be absent, which is printed in words so that it can't be taken for an
  // expected count of zero.
  for (const diag::Expectation& e : inf.expected) {
    const std::string head = e.rule + ": " + std::to_string(e.found) + " found, " +
                             (e.expected ? short_number(*e.expected) + " expected" : std::string("no expectation"));
    tal::write(console.out, kExpected, {std::string_view(head), std::string_view(e.reading)});
  }
  // Indexes into inf.rows, at most five. The loop dereferences cook without a test, so it depends
  // on each returned row having one; leverage and rstudent are tested and simply left out when
  // absent.
  const std::vector<size_t> largest = diag::largest_cook(inf, 5);
  if (!largest.empty()) tal::write(console.out, kLargestHeading, {});
  for (size_t i : largest) {
    const diag::ResidualInfluence& r = inf.rows[i];
    const std::string text = "D = " + short_number(*r.cook) + (r.leverage ? ", h = " + short_number(*r.leverage) : "") +
                             (r.rstudent ? ", t = " + short_number(*r.rstudent) : "");
    tal::write(console.out, kLargest, {std::string_view(r.name), std::string_view(text)});
  }
  if (!inf.groups.empty()) tal::write(console.out, kGroupsHeading, {});
  for (const diag::GroupInfluence& g : inf.groups) {
    const std::string head = g.name + " (" + std::to_string(g.members.size()) + ")";
    // A missing value prints as a dash here, so both labels stay in place for a group that could
    // not be computed.
    std::string text = "D = " + (g.cook ? short_number(*g.cook) : std::string("-")) +
                       ", leverage sum = " + (g.leverage_sum ? short_number(*g.leverage_sum) : std::string("-"));
    // F decides for the whole clause: when it is present, df1 and df2 are dereferenced untested
    // and must be set with it. Only the p-value may still be missing.
    if (g.f)
      text += ", F = " + short_number(*g.f) + " (" + std::to_string(*g.df1) + ", " + std::to_string(*g.df2) +
              "), p = " + (g.p_value ? short_number(*g.p_value) : std::string("-"));
    if (!g.note.empty()) text += "; " + g.note;
    tal::write(console.out, kGroup, {std::string_view(head), std::string_view(text)});
  }
  tal::stop_plain(tal::kStatusDone);
}

}  // namespace

int main(int argc, char** argv) {
  // Skips the program name, so args is empty when the program is started without arguments.
  const std::vector<std::string> args(argv + 1, argv + argc);
  return tal::run_program("talvern-influence", [&] { run(args); });
}
