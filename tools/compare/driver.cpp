/*
 * Runs the comparison from the command line to the three output files. parse collects NAME files
 * and prefixes in the order given, prefix_of_name_file turns each NAME file into an output prefix,
 * and read_runs then loads every run. compare_runs ranks them, and the results are written as CSV,
 * JSON and HTML under one base name. Wrong arguments, a NAME file without a prefix and a set
 * without two comparable runs each stop the program before the first write.
 */
#include "tools/compare/driver.hpp"

#include <filesystem>
#include <iostream>
#include <sstream>

#include "common/input/findinp.hpp"
#include "common/input/line_reader.hpp"
#include "common/report/format.hpp"
#include "common/runtime/errors.hpp"
#include "common/runtime/output_file.hpp"
#include "common/runtime/startup.hpp"
#include "common/runtime/threads.hpp"
#include "common/runtime/output_units.hpp"
#include "tools/compare/comparison.hpp"
#include "tools/compare/outputs.hpp"

namespace compare {

namespace {

namespace fs = std::filesystem;
using tal::Layout;
using SV = std::string_view;

const Layout kTitle(
    R"L(32X,"TALVERN-COMPARE",/,/,)L"
    R"L(16X,"ALTERNATIVE MODEL RUNS RANKED, THEIR PREDICTIONS",/,)L"
    R"L(18X,"AVERAGED AND THEIR VERDICTS SIDE BY SIDE",/,)L"
    R"L(28X,"Version ",A,/)L");
const tal::ProgramIdentity kIdentity{"COMPARE.ERR", 2, 8, kTitle, kVersion};

const Layout kUsage(
    R"L(" USAGE: talvern-compare [OPTIONS] NAME-FILE ...",/,)L"
    R"L("        talvern-compare [OPTIONS] --prefix OUTNAM --prefix OUTNAM ...",/,)L"
    R"L("        talvern-compare [OPTIONS] --list FILE",/,)L"
    R"L(" OPTIONS: --out NAME, --criterion AIC|AICc|BIC|KIC, --with-prior")L");
const Layout kLine(R"L(" ",A)L");
const Layout kRunLine(R"L(" RUN ",A,": RESIDUALS ",A,", NONLINEARITY ",A,", CORRECTION ",A)L");
const Layout kWrote(R"L(" ",A," WRITTEN TO ",A)L");

struct Arguments {
  std::vector<std::string> names;  // NAME files and prefixes, in order
  std::vector<bool> is_prefix;
  std::string out = "compare";
  Options options;
};

// Does not return, so parse can use a value right after its check.
[[noreturn]] void usage(tal::Console& console, const std::string& why) {
  tal::write(console.out, kLine, {SV(why)});
  tal::write(console.out, kUsage, {});
  tal::stop_plain(tal::kStatusWrong);
}

// One NAME file or prefix a line; blank lines and lines starting with # are
// skipped. A line naming an existing file is a NAME file.
void read_list(const std::string& list, Arguments& a) {
  tal::LineReader in;
  if (!in.open(list)) throw tal::InputError("open error", list, 0, in.open_error());
  std::string line;
  for (;;) {
    const tal::LineStatus s = in.read(line);
    if (s == tal::LineStatus::End) break;
    if (s == tal::LineStatus::Error) throw tal::InputError("read error", list, in.line_number() + 1, "the line cannot be read");
    const size_t b = line.find_first_not_of(" \t"), e = line.find_last_not_of(" \t");
    if (b == std::string::npos || line[b] == '#') continue;
    // Only the ends are trimmed, so a name may hold spaces inside.
    const std::string name = line.substr(b, e - b + 1);
    a.names.push_back(name);
    // Existence is tested from the current folder, and a mistyped NAME file is therefore taken as
    // a prefix.
    a.is_prefix.push_back(!tal::file_exists(name));
  }
}

// Options and names may be mixed in any order, and a repeated --out or --criterion replaces the
// earlier one. Names from --list take their place among the others where the option stands.
Arguments parse(const std::vector<std::string>& args, tal::Console& console) {
  Arguments a;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    // Takes the next argument and moves i past it, so the loop does not read the value again as a
    // name. A missing or blank value ends in usage.
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size() || args[i + 1].find_first_not_of(' ') == std::string::npos) usage(console, s + " needs a value");
      return args[++i];
    };
    if (s == "--prefix") {
      a.names.push_back(value());
      a.is_prefix.push_back(true);
    } else if (s == "--list") {
      read_list(value(), a);
    } else if (s == "--out") {
      a.out = value();
    } else if (s == "--criterion") {
      const std::string& c = value();
      const std::optional<Criterion> k = criterion_named(c);
      if (!k) usage(console, "unknown criterion " + c + " (AIC, AICc, BIC or KIC)");
      a.options.criterion = *k;
    } else if (s == "--with-prior") {
      // This test for a leading "--" must follow the known options, or it would reject them too.
      a.options.with_prior = true;
    } else if (s.rfind("--", 0) == 0) {
      usage(console, "unknown option " + s);
    } else {
      a.names.push_back(s);
      a.is_prefix.push_back(false);
    }
  }
  // Counted after the lists are read: one --list naming two runs is enough.
  if (a.names.size() < 2) usage(console, "at least two model runs are needed");
  return a;
}

// The output prefix of a NAME file, found as the programs find it, in the
// NAME file's folder (where the programs run), and given with that folder.
std::string prefix_of_name_file(const std::string& name) {
  // The current folder belongs to the whole process, so it is changed only for the search and put
  // back on the normal path and in both handlers. run calls this before read_runs is given its
  // threads, so that no relative path is opened from the wrong folder.
  const fs::path p(name), folder = p.parent_path();
  const fs::path here = fs::current_path();
  std::ostringstream discard;
  tal::ConsoleUnit out(discard);
  std::istringstream none;
  // Output goes to a string that is dropped and input is empty, so a question asked during the
  // search meets end of input and does not wait for the user.
  tal::Console quiet{out, none};
  std::string outnam;
  try {
    if (!folder.empty()) fs::current_path(folder);
    outnam = tal::trimmed(tal::find_prefix(kIdentity, p.filename().string().c_str(), quiet));
  } catch (const tal::StopRequest&) {
    // The folder is restored before the stop is raised. The user gets one message naming the NAME
    // file, in place of the output discarded above.
    fs::current_path(here);
    tal::stop_message("talvern-compare: no output prefix found through the NAME file " + name, tal::kStatusWrong);
  } catch (...) {
    fs::current_path(here);
    throw;
  }
  fs::current_path(here);
  // A relative prefix holds only within the NAME file's folder, so the folder is put in front:
  // "runs/a/model.nam" with prefix "out" gives "runs/a/out". An absolute prefix, or a NAME file
  // given without a folder, needs nothing.
  if (folder.empty() || fs::path(outnam).is_absolute()) return outnam;
  // Joined with "/", which every system takes: the names the outputs show do
  // not depend on the system's own separator.
  return folder.string() + "/" + outnam;
}

}  // namespace

void run(const std::vector<std::string>& args) {
  tal::ConsoleUnit console_out(std::cout);
  tal::Console console{console_out, std::cin};
  tal::show_title(kIdentity, console);
  const Arguments a = parse(args, console);

  std::vector<RunName> names;
  // The name as typed is kept beside the prefix, because messages and tables show the run by what
  // the user gave.
  for (size_t i = 0; i < a.names.size(); ++i)
    names.push_back({a.names[i], a.is_prefix[i] ? a.names[i] : prefix_of_name_file(a.names[i])});

  // Everything is read before anything is written: a stop leaves earlier
  // outputs as they were.
  const std::vector<Run> runs = read_runs(names, tal::thread_count());
  for (const Run& r : runs) {
    const Glance& g = r.glance;
    tal::write(console.out, kRunLine, {SV(r.name.given), SV(g.residuals), SV(g.nonlinearity), SV(g.correction)});
    if (!r.residuals) tal::write(console.out, kLine, {SV("NO CRITERIA FOR " + r.name.given + ": " + r.unread)});
  }

  const Comparison c = compare_runs(runs, a.options);
  // Runs without criteria are passed over here, since the loop above has already told why they
  // have none.
  for (const RunResult& r : c.runs)
    if (!r.comparable && r.criteria)
      tal::write(console.out, kLine, {SV("NOT RANKED " + r.run->name.given + ": " +
                                         (r.difference.empty() ? std::string("no other run is comparable") : r.difference))});
  if (c.ranked < 2)
    tal::stop_message("talvern-compare: no two runs are comparable (the same observation names in the same order and "
                      "the same weights are needed)",
                      tal::kStatusWrong);

  // The base name may hold a folder. The extensions are appended to it as text, so "a.b" gives
  // "a.b.csv".
  const std::string csv = a.out + ".csv", json = a.out + ".json", page = a.out + ".html";
  tal::write_whole_file(csv, compare_csv(c));
  tal::write(console.out, kWrote, {SV("TABLE"), SV(csv)});
  tal::write_whole_file(json, compare_json(c, kVersion).dump(1) + "\n");
  tal::write(console.out, kWrote, {SV("JSON"), SV(json)});
  tal::write_whole_file(page, compare_page(c, kVersion));
  tal::write(console.out, kWrote, {SV("PAGE"), SV(page)});
}

}  // namespace compare
