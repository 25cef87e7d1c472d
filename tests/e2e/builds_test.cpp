// The plain-loop builds and the fast builds of the three programs leave the
// same bytes, and so does the fast build on 1, 2, 3 and 16 threads: the exit
// status, standard output, standard error and every file of the folder.
// The cases are generated at sizes where a block that is read or written in
// parallel holds several MB (about 1 MB in the sanitized build), so that with
// chunks of 64 KB to 4 MB the faults lie inside a block of several chunks.
// They run whole and damaged: a bad value in the first line of a block, near
// its start, in the middle, near its end and in its last line, two bad values
// (the first one is reported), a line cut short, a file that ends after a
// line or inside a line of a block, CR LF line ends, last lines without their
// ends, a report name that is a link to /dev/full, standard output on
// /dev/full and a disk that fills at several points of the report.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "tests/support/files.hpp"
#include "tests/support/outcome.hpp"
#include "tests/support/programs.hpp"
#include "tests/support/run.hpp"
#include "tests/support/small_disk.hpp"
#include "tests/support/spawn.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using taltest::TempDir;

enum Prog { kQuelt, kVinta, kDrumel };  // indices of kPrograms

using taltest::kPrograms;
using taltest::Program;

// ------------------------------------------------------------ the generated cases

// The arguments of each generator after the folder, by name.
// make_quelt_case NPAR NOBS NH NQT NPRI NPRF NSETS KRDCV KPRIR KPRSIM KRDET
struct QueltCase {
  long npar, nobs, nh, nqt, npri, nprf, nsets, krdcv, kprir, kprsim, krdet;
};
// make_vinta_case NPAR NOBS NQT NPRI NPRF NOINT ITYP CFR [DENSE]
struct VintaCase {
  long npar, nobs, nqt, npri, nprf, noint, ityp;
  const char* cfr;     // the correction factor of the region, as written
  bool dense = false;  // a full weight matrix without zero weights (else bands)
};
// make_drumel_case NPAR NOBS NQT NPRI NPRF NOINT ITYP ITRANS [EC]
struct DrumelCase {
  long npar, nobs, nqt, npri, nprf, noint, ityp, itrans;
  const char* ec = nullptr;  // the effective correlation, as written; none: the generator's
};
// The example model run of examples/model.
struct ExampleRun {};
using Generated = std::variant<ExampleRun, QueltCase, VintaCase, DrumelCase>;

std::string args_of(const QueltCase& c) {
  std::ostringstream o;
  o << c.npar << ' ' << c.nobs << ' ' << c.nh << ' ' << c.nqt << ' ' << c.npri << ' ' << c.nprf << ' ' << c.nsets << ' '
    << c.krdcv << ' ' << c.kprir << ' ' << c.kprsim << ' ' << c.krdet;
  return o.str();
}
std::string args_of(const VintaCase& c) {
  std::ostringstream o;
  o << c.npar << ' ' << c.nobs << ' ' << c.nqt << ' ' << c.npri << ' ' << c.nprf << ' ' << c.noint << ' ' << c.ityp
    << ' ' << c.cfr << (c.dense ? " 1" : "");
  return o.str();
}
std::string args_of(const DrumelCase& c) {
  std::ostringstream o;
  o << c.npar << ' ' << c.nobs << ' ' << c.nqt << ' ' << c.npri << ' ' << c.nprf << ' ' << c.noint << ' ' << c.ityp
    << ' ' << c.itrans;
  if (c.ec != nullptr) o << ' ' << c.ec;
  return o.str();
}
std::string args_of(const ExampleRun&) { return ""; }

// ------------------------------------------------------------ the cases

// A block to damage: a data set and a section of it, as the generator names
// them in case.sections (benchmarks/sections.hpp).
struct Block {
  const char* data_set;
  const char* section;
};

struct Case {
  const char* name;
  Prog prog;
  Generated full;             // the case
  Generated sanitized;        // smaller, for the sanitized build
  std::vector<Block> blocks;  // the blocks to damage
  unsigned runs;              // the further runs below
};

// The failed writes run on the case; the case run with CR LF line ends.
constexpr unsigned kWrites = 1, kLineEnds = 2;

#ifdef TALVERN_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

const Case kCases[] = {
    // Blocks of about 5 MB: the weight matrix (5.5 MB) and the error
    // covariance matrix in free form (5.8 MB); the sensitivities (4.7 MB).
    {"quelt_matrices",
     kQuelt,
     QueltCase{.npar = 3,
               .nobs = 600,
               .nh = 0,
               .nqt = 600,
               .npri = 0,
               .nprf = 0,
               .nsets = 20,
               .krdcv = 1,
               .kprir = 0,
               .kprsim = 0,
               .krdet = 0},
     QueltCase{.npar = 3,
               .nobs = 240,
               .nh = 0,
               .nqt = 240,
               .npri = 0,
               .nprf = 0,
               .nsets = 20,
               .krdcv = 1,
               .kprir = 0,
               .kprsim = 0,
               .krdet = 0},
     {{"case._rs", "weight matrix"}, {"case._rs", "error covariance"}},
     kLineEnds},
    {"quelt_sensitivities",
     kQuelt,
     QueltCase{.npar = 200,
               .nobs = 1500,
               .nh = 1500,
               .nqt = 0,
               .npri = 0,
               .nprf = 0,
               .nsets = 5,
               .krdcv = 0,
               .kprir = 0,
               .kprsim = 0,
               .krdet = 0},
     QueltCase{.npar = 120,
               .nobs = 500,
               .nh = 500,
               .nqt = 0,
               .npri = 0,
               .nprf = 0,
               .nsets = 20,
               .krdcv = 0,
               .kprir = 0,
               .kprsim = 0,
               .krdet = 0},
     {{"case._rs", "sensitivities"}},
     0},
    // Every option: prior equations and information, the sets and the
    // residuals printed, true errors; a report of 7 MB.
    {"quelt_printed",
     kQuelt,
     QueltCase{.npar = 8,
               .nobs = 600,
               .nh = 450,
               .nqt = 150,
               .npri = 3,
               .nprf = 2,
               .nsets = 20,
               .krdcv = 0,
               .kprir = 1,
               .kprsim = 1,
               .krdet = 1},
     QueltCase{.npar = 6,
               .nobs = 240,
               .nh = 180,
               .nqt = 60,
               .npri = 3,
               .nprf = 2,
               .nsets = 10,
               .krdcv = 0,
               .kprir = 1,
               .kprsim = 1,
               .krdet = 1},
     {},
     kWrites},
    {"quelt_correlated",
     kQuelt,
     QueltCase{.npar = 5,
               .nobs = 400,
               .nh = 250,
               .nqt = 150,
               .npri = 2,
               .nprf = 1,
               .nsets = 60,
               .krdcv = 1,
               .kprir = 0,
               .kprsim = 0,
               .krdet = 1},
     QueltCase{.npar = 4,
               .nobs = 200,
               .nh = 150,
               .nqt = 50,
               .npri = 2,
               .nprf = 1,
               .nsets = 20,
               .krdcv = 1,
               .kprir = 0,
               .kprsim = 0,
               .krdet = 1},
     {},
     0},
    // Region samples of 4.2 MB and interval samples of 3.2 MB; prediction
    // intervals with a correction factor.
    {"vinta_prediction",
     kVinta,
     VintaCase{.npar = 8, .nobs = 20000, .nqt = 40, .npri = 2, .nprf = 2, .noint = 6, .ityp = 2, .cfr = "1.3"},
     VintaCase{.npar = 6, .nobs = 6000, .nqt = 20, .npri = 2, .nprf = 2, .noint = 4, .ityp = 2, .cfr = "1.3"},
     {{"case._b2", "region samples"}, {"case._b4", "interval samples"}},
     kWrites | kLineEnds},
    {"vinta_confidence",
     kVinta,
     VintaCase{.npar = 6, .nobs = 10000, .nqt = 30, .npri = 0, .nprf = 0, .noint = 3, .ityp = 1, .cfr = "0"},
     VintaCase{.npar = 4, .nobs = 3000, .nqt = 10, .npri = 0, .nprf = 0, .noint = 3, .ityp = 1, .cfr = "0"},
     {},
     0},
    // The weight matrix (3.8 MB), the sensitivities (0.1 MB) and the
    // covariance rows in free form (7.0 MB).
    {"drumel_matrices",
     kDrumel,
     DrumelCase{.npar = 8, .nobs = 700, .nqt = 500, .npri = 2, .nprf = 3, .noint = 5, .ityp = 2, .itrans = 1},
     DrumelCase{.npar = 6, .nobs = 300, .nqt = 200, .npri = 2, .nprf = 3, .noint = 5, .ityp = 2, .itrans = 1},
     {{"case._cf", "weight matrix"}, {"case._cf", "sensitivities"}, {"case._cf", "error covariance"}},
     kWrites | kLineEnds},
    {"drumel_heads",
     kDrumel,
     DrumelCase{.npar = 5, .nobs = 800, .nqt = 0, .npri = 0, .nprf = 2, .noint = 3, .ityp = 1, .itrans = 1},
     DrumelCase{.npar = 5, .nobs = 300, .nqt = 0, .npri = 0, .nprf = 2, .noint = 3, .ityp = 1, .itrans = 1},
     {},
     0},
    {"drumel_untransformed",
     kDrumel,
     DrumelCase{
         .npar = 3, .nobs = 2000, .nqt = 100, .npri = 1, .nprf = 1, .noint = 4, .ityp = 2, .itrans = 0, .ec = "0.8"},
     DrumelCase{
         .npar = 3, .nobs = 600, .nqt = 50, .npri = 1, .nprf = 1, .noint = 4, .ityp = 2, .itrans = 0, .ec = "0.8"},
     {},
     0},
    {"quelt_example", kQuelt, ExampleRun{}, ExampleRun{}, {}, kWrites},
    {"vinta_example", kVinta, ExampleRun{}, ExampleRun{}, {}, kWrites},
    {"drumel_example", kDrumel, ExampleRun{}, ExampleRun{}, {}, kWrites},
    // A full weight matrix without zero weights (the others are bands).
    {"vinta_dense_weights",
     kVinta,
     VintaCase{
         .npar = 6, .nobs = 3000, .nqt = 400, .npri = 1, .nprf = 1, .noint = 4, .ityp = 2, .cfr = "0", .dense = true},
     VintaCase{
         .npar = 4, .nobs = 1000, .nqt = 100, .npri = 1, .nprf = 1, .noint = 3, .ityp = 2, .cfr = "0", .dense = true},
     {},
     0},
};

// The case of this build.
const Generated& generated(const Case& c) { return kSanitized ? c.sanitized : c.full; }
bool is_example(const Case& c) { return std::holds_alternative<ExampleRun>(c.full); }

// ------------------------------------------------------------ the faults

enum class Fault {
  None,
  CrLf,          // every data set with CR LF line ends
  NoLastEnd,     // every data set without the end of its last line
  BadValue,      // a digit in the middle of a line of the block replaced by x
  TwoBadValues,  // the same at `at` and near the block's end
  CutLine,       // a line of the block cut to half its length
  EndAfterLine,  // the file ends after a line of the block
  EndInLine,     // the file ends inside a line of the block, without its line end
  ReportLink,    // the report's name a link to /dev/full
  OutputFull,    // standard output on /dev/full
  DiskFull,      // the disk fills after `at` of the whole report
};

struct Row {
  std::string name;
  const Case* c;
  Fault fault;
  std::string file, section;  // the damaged block
  double at = 0;              // where in the block, from its first line (0) to its last (1)
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

// A data set as lines without their ends, and whether the last one has its end.
struct Text {
  std::vector<std::string> lines;
  bool last_ended = true;
};

using taltest::file_content;

Text read_text(const fs::path& p) {
  const std::string all = file_content(p);
  Text t;
  size_t from = 0;
  while (from < all.size()) {
    const size_t end = all.find('\n', from);
    if (end == std::string::npos) {
      t.lines.push_back(all.substr(from));
      t.last_ended = false;
      break;
    }
    t.lines.push_back(all.substr(from, end - from));
    from = end + 1;
  }
  return t;
}

void write_text(const fs::path& p, const Text& t, const char* line_end = "\n") {
  std::string all;
  for (size_t i = 0; i < t.lines.size(); ++i) {
    all += t.lines[i];
    if (i + 1 < t.lines.size() || t.last_ended) all += line_end;
  }
  std::ofstream(p, std::ios::binary) << all;
}

// A digit near the middle of the line replaced by x: no longer a number.
void spoil(std::string& line) {
  const size_t mid = line.size() / 2;
  for (size_t d = 0; d <= line.size(); ++d) {
    for (size_t i : {mid + d, mid - d}) {
      if (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) {
        line[i] = 'x';
        return;
      }
    }
  }
  FAIL() << "no digit in line: " << line;
}

// The first and one past the last line (from 0) of a block of the row's
// file, from the sections that the generator names in case.sections.
std::pair<size_t, size_t> block_lines(const Row& row, const fs::path& dir, const Text& text) {
  std::ifstream list(dir / "case.sections");
  long first = -1, end = 0, total = 0;
  for (std::string line; std::getline(list, line);) {
    const size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
    if (line.substr(0, t1) != row.file) continue;
    const long n = std::atol(line.c_str() + t2 + 1);
    if (line.substr(t1 + 1, t2 - t1 - 1) == row.section) first = total, end = total + n;
    total += n;
  }
  EXPECT_EQ(static_cast<size_t>(total), text.lines.size()) << row.file << ": the sections do not add up to the file";
  EXPECT_GT(end - first, 10) << row.section << " is not a block of " << row.file;
  return {static_cast<size_t>(first), static_cast<size_t>(end)};
}

size_t line_at(const std::pair<size_t, size_t>& block, double at) {
  return block.first + static_cast<size_t>(at * static_cast<double>(block.second - block.first - 1) + 0.5);
}

// Damages the data set of the row in `dir`; the line (from 1) whose bad
// field is to be reported, or 0.
size_t damage(const Row& row, const fs::path& dir) {
  if (row.fault == Fault::CrLf || row.fault == Fault::NoLastEnd) {
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().extension() == ".nam" || e.path().extension() == ".obs") continue;
      Text text = read_text(e.path());
      text.last_ended = row.fault != Fault::NoLastEnd;
      write_text(e.path(), text, row.fault == Fault::CrLf ? "\r\n" : "\n");
    }
    return 0;
  }
  if (row.file.empty()) return 0;
  const fs::path p = dir / row.file;
  Text text = read_text(p);
  const auto block = block_lines(row, dir, text);
  const size_t line = line_at(block, row.at);
  std::string& l = text.lines.at(line);
  switch (row.fault) {
    case Fault::BadValue:
      spoil(l);
      break;
    case Fault::TwoBadValues:
      spoil(l);
      spoil(text.lines.at(line_at(block, 0.9)));
      break;
    case Fault::CutLine:
      l.resize(l.size() / 2);
      break;
    case Fault::EndAfterLine:
      text.lines.resize(line + 1);
      break;
    case Fault::EndInLine:
      l.resize(l.size() / 2);
      text.lines.resize(line + 1);
      text.last_ended = false;
      break;
    default:
      break;
  }
  write_text(p, text);
  return row.fault == Fault::BadValue || row.fault == Fault::TwoBadValues ? line + 1 : 0;
}

std::vector<Row> all_rows() {
  std::vector<Row> rows;
  const auto add = [&rows](const Case& c, Fault f, const std::string& what, std::string file = {},
                           std::string section = {}, double at = 0) {
    std::string name = std::string(c.name) + "_" + what;
    for (char& ch : name)
      if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    rows.push_back(Row{name, &c, f, std::move(file), std::move(section), at});
  };
  for (const Case& c : kCases) {
    add(c, Fault::None, "whole");
    if (c.runs & kLineEnds) {
      add(c, Fault::CrLf, "CR LF line ends");
      add(c, Fault::NoLastEnd, "last lines without their ends");
    }
    if (c.runs & kWrites) {
      add(c, Fault::ReportLink, "report name a link to dev full");
      add(c, Fault::OutputFull, "standard output on dev full");
      for (double at : {0.0, 0.5, 0.9})
        add(c, Fault::DiskFull, "disk full at " + std::to_string(int(at * 100)) + " percent of the report", {}, {}, at);
    }
    // The blocks of several MB, read in parallel.
    for (const Block& b : c.blocks) {
      const std::string file = b.data_set, section = b.section, s = file + " " + section;
      add(c, Fault::BadValue, s + " bad value in the first line", file, section, 0.0);
      add(c, Fault::BadValue, s + " bad value near the start", file, section, 0.02);
      add(c, Fault::BadValue, s + " bad value in the middle", file, section, 0.5);
      add(c, Fault::BadValue, s + " bad value near the end", file, section, 0.98);
      add(c, Fault::BadValue, s + " bad value in the last line", file, section, 1.0);
      add(c, Fault::TwoBadValues, s + " two bad values", file, section, 0.45);
      add(c, Fault::CutLine, s + " line cut short", file, section, 0.6);
      add(c, Fault::EndAfterLine, s + " ends after a line", file, section, 0.4);
      add(c, Fault::EndInLine, s + " ends inside a line", file, section, 0.7);
    }
  }
  return rows;
}

// ------------------------------------------------------------ the runs

using taltest::expect_same;
using taltest::Outcome;

// The case's files in `dir`: links to those of `proto` (copies on another
// file system), and its links as they are.
void place(const fs::path& proto, const fs::path& dir, bool copies) {
  for (const auto& e : fs::directory_iterator(proto)) {
    const fs::path to = dir / e.path().filename();
    if (e.is_symlink()) fs::copy_symlink(e.path(), to);
    else if (copies) fs::copy_file(e.path(), to);
    else fs::create_hard_link(e.path(), to);
  }
}

// A run of `exe` on case.nam or model.nam in `dir`, with OMP_NUM_THREADS
// `threads` (unset when empty), standard output to a file or /dev/full. The
// files are those of the folder after the run but the inputs of `proto`
// still linked there.
Outcome run(const std::string& exe, const TempDir& dir, const std::string& name_file, const std::string& threads,
            bool output_full, const fs::path& proto) {
  TempDir io;
  const std::string out_file = (io.path() / "out").string(), err_file = (io.path() / "err").string();
  int in = ::open("/dev/null", O_RDONLY);
  int out = ::open(output_full ? "/dev/full" : out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (threads.empty()) unsetenv("OMP_NUM_THREADS");
  else setenv("OMP_NUM_THREADS", threads.c_str(), 1);
  const pid_t pid = taltest::spawn(exe, dir, {name_file}, in, out, err);
  unsetenv("OMP_NUM_THREADS");
  taltest::close_fd(in);
  taltest::close_fd(out);
  taltest::close_fd(err);
  Outcome o;
  o.status = taltest::wait_status(pid);
  o.out = output_full ? "" : file_content(out_file);
  o.err = file_content(err_file);
  for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
    const std::string n = fs::relative(e.path(), dir.path()).generic_string();
    std::error_code ec;
    if (n == ".filler" || (!e.is_symlink() && fs::equivalent(e.path(), proto / n, ec))) continue;
    if (e.is_symlink()) o.files[n] = "a link to " + fs::read_symlink(e.path()).string();
    else if (e.is_regular_file()) o.files[n] = file_content(e.path());
  }
  return o;
}

using taltest::has;

class Builds : public ::testing::TestWithParam<Row> {};

TEST_P(Builds, SameBytesForEveryBuildAndThreadCount) {
  const Row& row = GetParam();
  const Case& c = *row.c;
  const Program& p = kPrograms[c.prog];
  const std::string prefix = is_example(c) ? "model" : "case";
  const std::string name_file = prefix + ".nam", report = prefix + p.report;

  // The case, damaged, once; each run gets a copy.
  TempDir proto;
  if (is_example(c)) {
    for (const auto& e : fs::directory_iterator(EXAMPLES_DIR "/model"))
      if (e.is_regular_file()) fs::copy_file(e.path(), proto.path() / e.path().filename());
  } else {
    const std::string cmd = std::string(p.case_maker) + " " + proto.path().string() + " " +
                            std::visit([](const auto& g) { return args_of(g); }, generated(c));
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  const size_t bad_line = damage(row, proto.path());
  if (HasFatalFailure()) return;
  if (row.fault == Fault::ReportLink) fs::create_symlink("/dev/full", proto.path() / report);

  // On a full disk, room for the inputs, the outputs written before the
  // report and `at` of the whole report.
  std::string disk_size, whole_report;
  size_t spare = 0;
  if (row.fault == Fault::DiskFull) {
    TempDir whole;
    place(proto.path(), whole.path(), false);
    const Outcome w = run(p.exe, whole, name_file, "", false, proto.path());
    ASSERT_EQ(w.status, 0) << w.err;
    size_t inputs = 0, others = 0;
    for (const auto& e : fs::directory_iterator(proto.path())) inputs += fs::file_size(e.path());
    for (const auto& [n, content] : w.files)
      if (n != report) others += (content.size() + 4095) / 4096 * 4096;
    spare = others + static_cast<size_t>(row.at * static_cast<double>(w.files.at(report).size()));
    whole_report = w.files.at(report);
    disk_size = std::to_string((inputs + others + whole_report.size()) / 1024 + 2048) + "k";
  }

  const auto run_copy = [&](const char* exe, const std::string& threads) {
    TempDir dir;
    std::unique_ptr<taltest::SmallDisk> disk;
    if (!disk_size.empty()) {
      disk = std::make_unique<taltest::SmallDisk>(dir.path(), disk_size);
      if (!disk->mounted()) return Outcome{};
    }
    place(proto.path(), dir.path(), disk != nullptr);
    if (disk) disk->fill(spare);
    return run(exe, dir, name_file, threads, row.fault == Fault::OutputFull, proto.path());
  };

  const Outcome plain = run_copy(p.plain_exe, "");
  const auto kept = plain.files.find(report);
  const std::string plain_report = kept == plain.files.end() ? "" : kept->second;
  if (!disk_size.empty() && plain.status < 0)
    GTEST_SKIP() << "no small file system can be mounted here (no mount namespace)";

  // What every build must do with the fault.
  switch (row.fault) {
    case Fault::None:
    case Fault::CrLf:
    case Fault::NoLastEnd:
    case Fault::ReportLink:
      EXPECT_EQ(plain.status, 0) << plain.err;
      EXPECT_TRUE(has(plain_report, " NUMBER OF ESTIMATED PARAMETERS")) << report;
      break;
    case Fault::BadValue:
    case Fault::TwoBadValues:
      EXPECT_EQ(plain.status, 2) << plain.err;
      EXPECT_TRUE(has(plain.err, row.file + "\", line " + std::to_string(bad_line) + ",")) << plain.err;
      break;
    case Fault::EndAfterLine:
    case Fault::EndInLine:
      EXPECT_EQ(plain.status, 2) << plain.err;
      EXPECT_TRUE(has(plain.err, "end of file in file \"" + row.file + "\"")) << plain.err;
      break;
    case Fault::CutLine:
      break;
    case Fault::OutputFull:
      EXPECT_EQ(plain.status, 2) << plain.err;
      EXPECT_TRUE(has(plain.err, "write error in standard output: No space left on device")) << plain.err;
      break;
    case Fault::DiskFull:
      EXPECT_EQ(plain.status, 2) << plain.err;
      EXPECT_TRUE(has(plain.err, "No space left on device")) << plain.err;
      // What reached the disk is kept: the report up to where the disk filled.
      EXPECT_EQ(plain_report, whole_report.substr(0, plain_report.size()));
      if (row.at > 0 && whole_report.size() > (1u << 20)) {
        EXPECT_GT(plain_report.size(), 0u) << "nothing of a report of " << whole_report.size() << " bytes kept";
      }
      break;
  }
  if (row.fault != Fault::DiskFull) {
    EXPECT_TRUE(has(plain_report, " NUMBER OF ESTIMATED PARAMETERS")) << "no report before the failure";
  }

  for (const char* threads : {"1", "2", "3", "16"})
    expect_same(plain, run_copy(p.exe, threads), std::string(p.name) + " on " + threads + " threads");
}

INSTANTIATE_TEST_SUITE_P(Cases, Builds, ::testing::ValuesIn(all_rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
