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
#include <vector>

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

// ------------------------------------------------------------ the data sets' sections

// A data set's sections in file order: a name and its number of lines.
using Sections = std::vector<std::pair<std::string, long>>;
// The sections of each data set that a row damages, from the generator's counts.
using Layout = std::map<std::string, Sections> (*)(const std::vector<long>&);

long lines_for(long values, long per_line) { return (values + per_line - 1) / per_line; }

// make_quelt_case NPAR NOBS NH NQT NPRI NPRF NSETS KRDCV KPRIR KPRSIM KRDET
std::map<std::string, Sections> quelt_layout(const std::vector<long>& a) {
  const long npar = a[0], nobs = a[1], nh = a[2], nqt = a[3], npri = a[4], nprf = a[5], krdcv = a[7], krdet = a[10];
  long covariance = 0;
  for (long i = 0; i < npar; ++i) covariance += lines_for(npar - i, 16);
  return {{"case._rs",
           {{"header", 1},
            {"names", lines_for(npar, 6)},
            {"parameter covariance", covariance},
            {"weights", nh > 0 ? lines_for(nh, 16) : 0},
            {"weight matrix", nqt * lines_for(nqt, 16)},
            {"sensitivities", nobs * lines_for(npar, 16)},
            {"prior equations", npri * lines_for(npar + 1, 8)},
            {"prior information", nprf > 0 ? lines_for(nprf, 16) + nprf * lines_for(nprf, 8) : 0},
            {"true errors", krdet > 0 ? lines_for(nobs, 5) : 0},
            {"error covariance", krdcv > 0 ? nobs * lines_for(nobs, 5) : 0}}}};
}

// make_vinta_case NPAR NOBS NQT NPRI NPRF NOINT ITYP CFR
std::map<std::string, Sections> vinta_layout(const std::vector<long>& a) {
  const long npar = a[0], nobs = a[1], noint = a[5];
  const long sample = lines_for(npar, 8) + lines_for(nobs, 6);
  return {{"case._b2", {{"region samples", 2 * npar * sample}}},
          {"case._b4", {{"interval samples", 2 * noint * (sample + 1)}}}};
}

// make_drumel_case NPAR NOBS NQT NPRI NPRF NOINT ITYP ITRANS
std::map<std::string, Sections> drumel_layout(const std::vector<long>& a) {
  const long npar = a[0], nobs = a[1], nqt = a[2], npri = a[3], nprf = a[4], noint = a[5], ityp = a[6], itrans = a[7];
  const long nh = nobs - nqt;
  return {{"case._cf",
           {{"header", 1},
            {"names", lines_for(npar, 6) + lines_for(nobs, 6)},
            {"weights", nh > 0 ? lines_for(nh, 8) : 0},
            {"weight matrix", nqt * lines_for(nqt, 8)},
            {"sensitivities", nobs * lines_for(npar, 6)},
            {"prior equations", npri * lines_for(npar + 1, 8)},
            {"prior information", nprf > 0 ? lines_for(nprf, 8) + nprf * lines_for(nprf, 6) : 0},
            {"intervals", 1 + (noint > 0 ? lines_for(noint, 6) + lines_for(noint, 8) + noint * lines_for(npar, 6) : 0)},
            {"error covariance", itrans > 0 ? nobs * lines_for(nobs, 6) : 0},
            {"moments", itrans > 0 && noint > 0 && ityp == 2 ? noint * lines_for(nobs + 1, 6) : 0}}}};
}

// ------------------------------------------------------------ the cases

struct Case {
  const char* name;
  Prog prog;
  const char* args;            // the generator's arguments after the folder; empty: the example model run
  const char* sanitized_args;  // smaller, for the sanitized build
  Layout layout;
  std::vector<std::pair<std::string, std::string>> blocks;  // the blocks to damage: data set and section
  unsigned runs;                                            // the further runs below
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
    {"quelt_matrices", kQuelt, "3 600 0 600 0 0 20 1 0 0 0", "3 240 0 240 0 0 20 1 0 0 0", quelt_layout,
     {{"case._rs", "weight matrix"}, {"case._rs", "error covariance"}}, kLineEnds},
    {"quelt_sensitivities", kQuelt, "200 1500 1500 0 0 0 5 0 0 0 0", "120 500 500 0 0 0 20 0 0 0 0", quelt_layout,
     {{"case._rs", "sensitivities"}}, 0},
    // Every option: prior equations and information, the sets and the
    // residuals printed, true errors; a report of 7 MB.
    {"quelt_printed", kQuelt, "8 600 450 150 3 2 20 0 1 1 1", "6 240 180 60 3 2 10 0 1 1 1", quelt_layout, {}, kWrites},
    {"quelt_correlated", kQuelt, "5 400 250 150 2 1 60 1 0 0 1", "4 200 150 50 2 1 20 1 0 0 1", quelt_layout, {}, 0},
    // Region samples of 4.2 MB and interval samples of 3.2 MB; prediction
    // intervals with a correction factor.
    {"vinta_prediction", kVinta, "8 20000 40 2 2 6 2 1.3", "6 6000 20 2 2 4 2 1.3", vinta_layout,
     {{"case._b2", "region samples"}, {"case._b4", "interval samples"}}, kWrites | kLineEnds},
    {"vinta_confidence", kVinta, "6 10000 30 0 0 3 1 0", "4 3000 10 0 0 3 1 0", vinta_layout, {}, 0},
    // The weight matrix (3.8 MB), the sensitivities (0.1 MB) and the
    // covariance rows in free form (7.0 MB).
    {"drumel_matrices", kDrumel, "8 700 500 2 3 5 2 1", "6 300 200 2 3 5 2 1", drumel_layout,
     {{"case._cf", "weight matrix"}, {"case._cf", "sensitivities"}, {"case._cf", "error covariance"}}, kWrites | kLineEnds},
    {"drumel_heads", kDrumel, "5 800 0 0 2 3 1 1", "5 300 0 0 2 3 1 1", drumel_layout, {}, 0},
    {"drumel_untransformed", kDrumel, "3 2000 100 1 1 4 2 0 0.8", "3 600 50 1 1 4 2 0 0.8", drumel_layout, {}, 0},
    {"quelt_example", kQuelt, "", "", nullptr, {}, kWrites},
    {"vinta_example", kVinta, "", "", nullptr, {}, kWrites},
    {"drumel_example", kDrumel, "", "", nullptr, {}, kWrites},
    // A full weight matrix without zero weights (the others are bands).
    {"vinta_dense_weights", kVinta, "6 3000 400 1 1 4 2 0 1", "4 1000 100 1 1 3 2 0 1", vinta_layout, {}, 0},
};

std::vector<long> counts(const Case& c) {
  std::istringstream in(kSanitized ? c.sanitized_args : c.args);
  std::vector<long> v;
  for (std::string w; in >> w;) v.push_back(std::atol(w.c_str()));
  return v;
}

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

std::string file_content(const fs::path& p) {
  std::ifstream in(p, std::ios::binary | std::ios::ate);
  std::string s(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
  in.seekg(0);
  in.read(s.data(), static_cast<std::streamsize>(s.size()));
  s.resize(static_cast<size_t>(in.gcount()));
  return s;
}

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

// The first and one past the last line (from 0) of a block of the row's file.
std::pair<size_t, size_t> block_lines(const Row& row, const Text& text) {
  const std::map<std::string, Sections> layout = row.c->layout(counts(*row.c));
  const Sections& sections = layout.at(row.file);
  long first = -1, end = 0, total = 0;
  for (const auto& [name, n] : sections) {
    if (name == row.section) first = total, end = total + n;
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
  const auto block = block_lines(row, text);
  const size_t line = line_at(block, row.at);
  std::string& l = text.lines.at(line);
  switch (row.fault) {
    case Fault::BadValue: spoil(l); break;
    case Fault::TwoBadValues:
      spoil(l);
      spoil(text.lines.at(line_at(block, 0.9)));
      break;
    case Fault::CutLine: l.resize(l.size() / 2); break;
    case Fault::EndAfterLine: text.lines.resize(line + 1); break;
    case Fault::EndInLine:
      l.resize(l.size() / 2);
      text.lines.resize(line + 1);
      text.last_ended = false;
      break;
    default: break;
  }
  write_text(p, text);
  return row.fault == Fault::BadValue || row.fault == Fault::TwoBadValues ? line + 1 : 0;
}

std::vector<Row> all_rows() {
  std::vector<Row> rows;
  const auto add = [&rows](const Case& c, Fault f, const std::string& what, std::string file = {}, std::string section = {},
                           double at = 0) {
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
      for (double at : {0.0, 0.5, 0.9}) add(c, Fault::DiskFull, "disk full at " + std::to_string(int(at * 100)) + " percent of the report", {}, {}, at);
    }
    // The blocks of several MB, read in parallel.
    for (const auto& [file, section] : c.blocks) {
      const std::string s = file + " " + section;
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

struct Outcome {
  int status = -1;
  std::string out, err;
  std::map<std::string, std::string> files;  // every file of the folder; a link as its target
};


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

void expect_same(const Outcome& plain, const Outcome& o, const std::string& what) {
  EXPECT_EQ(o.status, plain.status) << what << ": exit status\n" << o.err;
  EXPECT_TRUE(o.out == plain.out) << what << ": standard output, " << taltest::first_difference(plain.out, o.out, "plain", "this");
  EXPECT_TRUE(o.err == plain.err) << what << ": standard error, " << taltest::first_difference(plain.err, o.err, "plain", "this");
  for (const auto& [n, content] : plain.files) {
    const auto it = o.files.find(n);
    if (it == o.files.end()) {
      ADD_FAILURE() << what << ": no file " << n;
    } else {
      EXPECT_TRUE(it->second == content) << what << ": file " << n << ", " << taltest::first_difference(content, it->second, "plain", "this");
    }
  }
  for (const auto& [n, content] : o.files) EXPECT_TRUE(plain.files.count(n) == 1) << what << ": a file more, " << n;
}

using taltest::has;

class Builds : public ::testing::TestWithParam<Row> {};

TEST_P(Builds, SameBytesForEveryBuildAndThreadCount) {
  const Row& row = GetParam();
  const Case& c = *row.c;
  const Program& p = kPrograms[c.prog];
  const std::string prefix = c.layout == nullptr ? "model" : "case";
  const std::string name_file = prefix + ".nam", report = prefix + p.report;

  // The case, damaged, once; each run gets a copy.
  TempDir proto;
  if (c.layout == nullptr) {
    for (const auto& e : fs::directory_iterator(EXAMPLES_DIR "/model"))
      if (e.is_regular_file()) fs::copy_file(e.path(), proto.path() / e.path().filename());
  } else {
    const std::string cmd = std::string(p.case_maker) + " " + proto.path().string() + " " + (kSanitized ? c.sanitized_args : c.args);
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
  if (!disk_size.empty() && plain.status < 0) GTEST_SKIP() << "no small file system can be mounted here (no mount namespace)";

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
    case Fault::CutLine: break;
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
