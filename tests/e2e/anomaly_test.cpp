// Every way a run of the three programs can fail, as one table: missing,
// empty, short, damaged and unreadable data sets, files that are folders or
// loops of links, outputs that cannot be created or written, and counts that
// are negative, zero or huge. Each row starts from a copy of the example
// model run, damages it, runs the program and checks the exit status, the
// message (the file, the line and the field where there is one) and that the
// report keeps every line written before the failure: it is the valid run's
// report cut after a whole line.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/programs.hpp"
#include "tests/support/run.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using taltest::RunResult;
using taltest::TempDir;

enum Prog { kQuelt, kVinta, kDrumel };  // indices of kPrograms
using taltest::has;
using taltest::kPrograms;
using taltest::Program;
// A line of every report's echo of the header.
const char kHeaderEcho[] = " NUMBER OF ESTIMATED PARAMETERS";

// Serves twice: as text to find on standard error, and as a marker in a row. A row that does not
// list it demands that "Program Completed" is missing, which is how the rows with status 2 are
// told from an orderly stop.
const char kCompleted[] = "Program Completed\nPress Enter to Continue.\n";

// The model run's files as lines, to be damaged and written back.
class ModelRun {
 public:
  // Copies the example's plain files into the folder and skips anything else. The folder is kept
  // by reference, so it must outlive this object.
  explicit ModelRun(const TempDir& dir) : dir_(dir) {
    // EXAMPLES_DIR must be a macro for a string literal, since it is joined to "/model" by the
    // compiler.
    for (const auto& e : fs::directory_iterator(EXAMPLES_DIR "/model"))
      if (e.is_regular_file()) fs::copy_file(e.path(), dir.path() / e.path().filename());
  }
  fs::path path(const std::string& name) const { return dir_.path() / name; }
  std::vector<std::string> lines(const std::string& name) const {
    // Binary mode keeps the bytes as they are, so a file can be written back without a change
    // besides the damage.
    std::ifstream in(path(name), std::ios::binary);
    std::vector<std::string> v;
    // A last line without a newline is returned like the others, and a file that cannot be opened
    // gives no lines.
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
  }
  void write(const std::string& name, const std::vector<std::string>& lines) const {
    std::string s;
    // Every line gets a newline, so the file ends with one even if the original did not. An empty
    // list writes an empty file, which the rows on empty data sets rely on.
    for (const std::string& l : lines) s += l + "\n";
    dir_.write(name, s);
  }
  // Keeps the first n lines.
  void keep(const std::string& name, size_t n) const {
    std::vector<std::string> v = lines(name);
    // The minimum stops resize from adding empty lines when n is larger than the file.
    v.resize(std::min(n, v.size()));
    write(name, v);
  }
  // Replaces columns first..last (from 1) of line `line` (from 1).
  void put(const std::string& name, int line, int first, const std::string& text) const {
    std::vector<std::string> v = lines(name);
    // at() throws when the example has fewer lines than a row assumes, instead of damaging nothing
    // unnoticed.
    std::string& l = v.at(static_cast<size_t>(line - 1));
    // A short line is padded with blanks to reach the last column written: two characters at
    // column 5 of a three-character line make it six long. Text beyond the replaced columns stays
    // where it is.
    if (l.size() < static_cast<size_t>(first - 1 + text.size())) l.resize(first - 1 + text.size(), ' ');
    l.replace(static_cast<size_t>(first - 1), text.size(), text);
    write(name, v);
  }
  void insert(const std::string& name, int before_line, const std::string& line) const {
    std::vector<std::string> v = lines(name);
    // before_line may be at most one past the last line, in which case the line is appended.
    v.insert(v.begin() + (before_line - 1), line);
    write(name, v);
  }
  // Removes a file, a folder with its contents, or a link without touching its target; a missing
  // name is no error.
  void remove(const std::string& name) const { fs::remove_all(path(name)); }
  // The old entry has to go first, because a link cannot be created over an existing name. The
  // target is stored as text and need not exist, which is what allows two links to name each
  // other.
  void link(const std::string& name, const std::string& target) const {
    remove(name);
    fs::create_symlink(target, path(name));
  }

 private:
  const TempDir& dir_;
};

using Damage = std::function<void(const ModelRun&)>;

// Prefix: the valid report cut after a whole line; Cut: cut anywhere (a
// file-size limit stops a write inside a line).
enum class ReportCheck { Prefix, Cut, Absent, Untouched, Any };

struct Row {
  std::string name;
  Prog prog;
  Damage damage;
  int status;
  std::vector<std::string> err;  // parts of standard error
  std::vector<std::string> out;  // parts of standard output
  ReportCheck report = ReportCheck::Prefix;
  bool after_header = false;  // the report holds the echo of the header
  std::string report_has;     // a further part of the report
  Damage variant;             // a valid change made first; the valid report is the variant's
  std::string shell;          // limits for the run
  bool skip_as_root = false;
  std::string input;                 // standard input
  int seconds = 0;                   // a time limit for the run (killed after it)
  std::vector<std::string> regular;  // names that must be plain files (no links) after the run
  std::string error_file_has;        // a part of the error file
};

// GoogleTest finds this by argument type and shows the row's name in a failure in place of the
// bytes of the structure.
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

// The defaults describe the commonest row: nothing checked on standard output, and a report that
// is the valid one cut after a whole line.
Row make_row(std::string name, Prog prog, Damage damage, int status, std::vector<std::string> err,
             std::vector<std::string> out = {}, ReportCheck report = ReportCheck::Prefix, bool after_header = false,
             std::string report_has = {}) {
  Row r;
  r.name = std::move(name);
  r.prog = prog;
  r.damage = std::move(damage);
  r.status = status;
  r.err = std::move(err);
  r.out = std::move(out);
  r.report = report;
  r.after_header = after_header;
  r.report_has = std::move(report_has);
  return r;
}

// The valid report of a program on the model run, or on a variant of it.
std::string valid_report(const Row& row) {
  // Many rows share a valid run, so its report is kept for the life of the process and the program
  // runs once for each program and variant.
  static std::map<std::string, std::string> cache;
  // The key is the program's number plus, for a variant, the row's name up to the first
  // underscore: "R9_ends_inside_R9" gives "0R9", and a quelt2-2k row without a variant gives "0".
  // A variant's name must therefore stand first in the row's name.
  const std::string key = std::to_string(row.prog) + (row.variant ? row.name.substr(0, row.name.find('_')) : "");
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  TempDir dir;
  ModelRun m(dir);
  if (row.variant) row.variant(m);
  const RunResult r = taltest::run_program(kPrograms[row.prog].exe, dir, {"model.nam"}, "");
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns a string.
  EXPECT_EQ(r.status, 0) << "valid run of " << row.name << ": " << r.err;
  return cache[key] = dir.read(std::string("model") + kPrograms[row.prog].report);
}

// ------------------------------------------------------------ record kinds

// Where a record kind begins in the model run's data sets, how many lines its
// first statement takes, and where a value of it can be spoilt.
enum class Field { Name, Fixed, Free };
struct Record {
  const char* kind;
  Prog prog;
  const char* set;
  int line;   // first line of the record
  int lines;  // lines of its first statement
  Field field;
  int first, last;                // columns of its first fixed field
  // Also the prefix of the row's name, from which valid_report builds its key.
  const char* variant = nullptr;  // "R9" or "G15": a valid change that makes the record present
};

const Record kRecords[] = {
    {"W1", kQuelt, "model._ws", 1, 1, Field::Fixed, 1, 15},
    {"R1", kQuelt, "model._rs", 1, 1, Field::Fixed, 1, 5},
    {"R2", kQuelt, "model._rs", 2, 1, Field::Name, 0, 0},
    {"R3", kQuelt, "model._rs", 3, 1, Field::Fixed, 1, 25},
    {"R4", kQuelt, "model._rs", 8, 2, Field::Fixed, 1, 15},
    {"R5", kQuelt, "model._rs", 10, 1, Field::Fixed, 1, 15},
    {"R6", kQuelt, "model._rs", 14, 1, Field::Fixed, 1, 15},
    {"R7", kQuelt, "model._rs", 48, 1, Field::Fixed, 1, 15},
    {"R8a", kQuelt, "model._rs", 50, 1, Field::Fixed, 1, 5},
    {"R8b", kQuelt, "model._rs", 51, 1, Field::Fixed, 1, 15},
    {"R9", kQuelt, "model._rs", 53, 1, Field::Free, 0, 0, "R9"},
    {"R10", kQuelt, "model._rs", 53, 7, Field::Free, 0, 0},
    {"A1", kVinta, "model._b1", 1, 1, Field::Fixed, 1, 10},
    {"A2", kVinta, "model._b1", 2, 1, Field::Name, 0, 0},
    {"A3", kVinta, "model._b1", 3, 1, Field::Fixed, 1, 13},
    {"A4", kVinta, "model._b1", 4, 6, Field::Name, 0, 0},
    {"A5", kVinta, "model._b1", 10, 6, Field::Fixed, 1, 13},
    {"A6", kVinta, "model._b1", 16, 6, Field::Fixed, 1, 13},
    {"A7", kVinta, "model._b1", 22, 4, Field::Fixed, 1, 15},
    {"A8", kVinta, "model._b1", 26, 1, Field::Fixed, 1, 15},
    {"A9", kVinta, "model._b1", 30, 1, Field::Fixed, 1, 13},
    {"A10", kVinta, "model._b1", 64, 1, Field::Fixed, 1, 15},
    {"A11a", kVinta, "model._b1", 66, 1, Field::Fixed, 1, 10},
    {"A11b", kVinta, "model._b1", 67, 1, Field::Fixed, 1, 13},
    {"A11c", kVinta, "model._b1", 68, 1, Field::Fixed, 1, 13},
    {"A12", kVinta, "model._b1", 70, 1, Field::Fixed, 1, 10},
    {"B2", kVinta, "model._b2", 2, 6, Field::Fixed, 1, 13},
    {"C1", kVinta, "model._b3", 1, 1, Field::Fixed, 1, 10},
    {"C2", kVinta, "model._b3", 2, 2, Field::Name, 0, 0},
    {"C3", kVinta, "model._b3", 4, 2, Field::Fixed, 1, 13},
    {"C4", kVinta, "model._b3", 6, 1, Field::Fixed, 1, 15},
    {"C5", kVinta, "model._b3", 7, 1, Field::Fixed, 1, 13},
    {"C6", kVinta, "model._b3", 14, 2, Field::Fixed, 2, 14},
    {"D2", kVinta, "model._b4", 2, 6, Field::Fixed, 1, 13},
    {"D3", kVinta, "model._b4", 8, 1, Field::Free, 0, 0},
    {"G1", kDrumel, "model._cf", 1, 1, Field::Fixed, 1, 10},
    {"G2", kDrumel, "model._cf", 2, 1, Field::Name, 0, 0},
    {"G3", kDrumel, "model._cf", 3, 6, Field::Name, 0, 0},
    {"G4", kDrumel, "model._cf", 9, 4, Field::Fixed, 1, 15},
    {"G5", kDrumel, "model._cf", 13, 1, Field::Fixed, 1, 15},
    {"G6", kDrumel, "model._cf", 17, 1, Field::Fixed, 1, 13},
    {"G7", kDrumel, "model._cf", 51, 1, Field::Fixed, 1, 15},
    {"G8", kDrumel, "model._cf", 53, 1, Field::Fixed, 1, 10},
    {"G9", kDrumel, "model._cf", 54, 1, Field::Fixed, 1, 13},
    {"G10", kDrumel, "model._cf", 56, 1, Field::Fixed, 1, 10},
    {"G11", kDrumel, "model._cf", 57, 2, Field::Name, 0, 0},
    {"G12", kDrumel, "model._cf", 59, 1, Field::Fixed, 1, 15},
    {"G13", kDrumel, "model._cf", 60, 1, Field::Fixed, 1, 13},
    {"G14", kDrumel, "model._cf", 67, 7, Field::Free, 0, 0},
    {"G15", kDrumel, "model._cf", 305, 1, Field::Free, 0, 0, "G15"},
};

// Mean true errors read (R9 present, before R10); prediction intervals with
// their moments (group 15 after the matrix).
Damage variant_of(const char* v) {
  if (v == nullptr) return nullptr;
  if (std::string(v) == "R9")
    return [](const ModelRun& m) {
      m.put("model._rs", 1, 91, "    1");
      m.insert("model._rs", 53, "  0.5 33*0.25");
    };
  return [](const ModelRun& m) {
    m.put("model._cf", 56, 41, "         2");
    std::vector<std::string> v = m.lines("model._cf");
    for (int j = 0; j < 7; ++j)
      v.push_back("  2.0 " + std::to_string(j % 3 + 1) + "*0.1 " + std::to_string(33 - j % 3) + "*0.0");
    m.write("model._cf", v);
  };
}

std::string quoted(const char* set) { return std::string("\"") + set + "\""; }

// Turns each record into a row that cuts the file inside it and, unless the record is a name, a
// second row that spoils a value. The expected messages are built from the same table entries as
// the damage, so both move together when an entry changes.
void add_record_rows(std::vector<Row>& rows) {
  for (const Record& r : kRecords) {
    const std::string base = std::string(r.variant ? r.variant : "") + (r.variant ? "_" : "");
    // The file ends inside the record: after its first line when its first
    // statement takes several, else just before it.
    {
      Row row;
      row.prog = r.prog;
      row.name = base + "ends_inside_" + r.kind;
      const int keep = r.lines > 1 ? r.line : r.line - 1;
      const std::string set = r.set;
      row.damage = [set, keep](const ModelRun& m) { m.keep(set, static_cast<size_t>(keep)); };
      row.status = 2;
      row.err = {std::string(kPrograms[r.prog].name) + ": end of file in file " + quoted(r.set) + ", line " +
                 std::to_string(keep + 1) + ":"};
      // A failure in the first record of these sets is not required to leave the header's echo in
      // the report; a failure in any other record is.
      row.after_header = std::string(r.kind) != "R1" && std::string(r.kind) != "A1" && std::string(r.kind) != "G1" &&
                         std::string(r.kind) != "W1";
      row.variant = variant_of(r.variant);
      rows.push_back(row);
    }
    // The row for the cut file has already been added, so only the bad value is skipped.
    if (r.field == Field::Name) continue;
    // A value that cannot be converted, in the first line of the record.
    Row row;
    row.prog = r.prog;
    row.name = base + "bad_value_in_" + r.kind;
    const std::string set = r.set;
    const int line = r.line;
    row.status = 2;
    row.variant = variant_of(r.variant);
    row.after_header = std::string(r.kind) != "R1" && std::string(r.kind) != "A1" && std::string(r.kind) != "G1" &&
                       std::string(r.kind) != "W1";
    const std::string where = std::string(kPrograms[r.prog].name) + ": error converting a ";
    if (r.field == Field::Free) {
      // Put at column 1, so the spoilt value is the first that the free-form reading meets.
      row.damage = [set, line](const ModelRun& m) { m.put(set, line, 1, "1x.5"); };
      row.err = {where + "free-form value in file " + quoted(r.set) + ", line " + std::to_string(line) +
                 ", columns 1-"};
      // The end column depends on how far the value runs on in the original line, so the message
      // is checked up to "columns 1-" and then from the quoted text on.
      row.err.push_back("(\"1x.5");
    } else {
      // The text fills the field exactly: a width of 5 gives three blanks and "2q". The message
      // must quote the field with its blanks, so expected text and damage use the same width. A
      // field narrower than two columns would make the blank count wrap around.
      const int first = r.first, width = r.last - r.first + 1;
      row.damage = [set, line, first, width](const ModelRun& m) {
        m.put(set, line, first, std::string(static_cast<size_t>(width - 2), ' ') + "2q");
      };
      row.err = {where + "field in file " + quoted(r.set) + ", line " + std::to_string(line) + ", columns " +
                 std::to_string(r.first) + "-" + std::to_string(r.last) + " (\"" +
                 std::string(static_cast<size_t>(width - 2), ' ') + "2q\")"};
    }
    rows.push_back(row);
  }
}

// ------------------------------------------------------------ the rest

const char* const kDataSets[3][4] = {
    {"model._ws", "model._rs", nullptr, nullptr},
    {"model._b1", "model._b2", "model._b3", "model._b4"},
    {"model._cf", nullptr, nullptr, nullptr},
};

void add_file_rows(std::vector<Row>& rows) {
  for (int p = 0; p < 3; ++p) {
    const Prog prog = static_cast<Prog>(p);
    for (const char* set : kDataSets[p]) {
      if (set == nullptr) continue;
      const std::string s = set;
      const std::string open_error = std::string("ERROR OPENING FILE \"") + set + "\" -- STOP EXECUTION";
      rows.push_back(
          make_row("missing_" + s, prog, [s](const ModelRun& m) { m.remove(s); }, 1, {kCompleted}, {open_error}));
      rows.push_back(make_row("folder_" + s, prog,
                              [s](const ModelRun& m) {
                                m.remove(s);
                                fs::create_directory(m.path(s));
                              },
                              1, {kCompleted}, {open_error}));
      rows.push_back(make_row("link_loop_" + s, prog,
                              [s](const ModelRun& m) {
                                m.link(s, s + ".loop");
                                m.link(s + ".loop", s);
                              },
                              1, {kCompleted}, {open_error}));
      Row unreadable =
          make_row("unreadable_" + s, prog, [s](const ModelRun& m) { fs::permissions(m.path(s), fs::perms::none); }, 1,
                   {kCompleted}, {open_error});
      unreadable.skip_as_root = true;
      rows.push_back(unreadable);
      // A file that opens but whose reading fails.
      rows.push_back(make_row(
          "read_error_" + s, prog, [s](const ModelRun& m) { m.link(s, "/proc/self/mem"); }, 2,
          {std::string(kPrograms[p].name) + ": read error in file \"" + s + "\", line 1", "Input/output error"}));
      const bool branch = s == "model._b2" || s == "model._b4";
      if (!branch) {
        Row empty = make_row("empty_" + s, prog, [s](const ModelRun& m) { m.write(s, {}); }, 2,
                             {std::string(kPrograms[p].name) + ": end of file in file \"" + s + "\", line 1:"});
        rows.push_back(empty);
        std::mt19937 gen(p * 7 + static_cast<int>(s.size()));
        std::string garbage;
        for (int k = 0; k < 4000; ++k) garbage += static_cast<char>(gen() & 0xff);
        garbage[0] = '\x01';  // not a digit, sign, blank or point: the first field fails
        rows.push_back(make_row(
            "binary_" + s, prog, [s, garbage](const ModelRun& m) { m.write(s, {garbage}); }, 2,
            {std::string(kPrograms[p].name) + ": error converting a field in file \"" + s + "\", line 1, columns 1-"}));
      }
    }
    const std::string report = std::string("model") + kPrograms[p].report;
    const std::string nm = kPrograms[p].name;
    rows.push_back(make_row(
        "report_is_a_folder_" + nm, prog, [report](const ModelRun& m) { fs::create_directory(m.path(report)); }, 2,
        {nm + ": creation error in file \"" + report + "\": Is a directory"}, {}, ReportCheck::Any));
    rows.push_back(make_row(
        "report_in_no_folder_" + nm, prog, [](const ModelRun& m) { m.write("model.obs", {"nowhere/model"}); }, 2,
        {nm + ": creation error in file \"nowhere/model" + kPrograms[p].report + "\": No such file or directory"}, {},
        ReportCheck::Absent));
    // 2048 bytes, with SIGXFSZ ignored by the caller or not: the write
    // that meets the limit stops inside a line, and the report ends with
    // the last whole line.
    for (const char* shell : {"ulimit -f 4; trap '' XFSZ", "ulimit -f 4"}) {
      Row limit = make_row(std::string("report_over_the_size_limit_") + (shell[11] ? "" : "without_XFSZ_ignored_") + nm,
                           prog, nullptr, 2, {nm + ": write error in file \"" + report + "\": File too large"}, {},
                           ReportCheck::Prefix);
      limit.shell = shell;
      limit.after_header = true;
      rows.push_back(limit);
    }
    // The NAME and OBS files.
    rows.push_back(make_row(
        "name_file_is_a_link_loop_" + nm, prog,
        [](const ModelRun& m) {
          m.link("model.nam", "loop.nam");
          m.link("loop.nam", "model.nam");
        },
        1, {kCompleted}, {"Name file does not exist"}, ReportCheck::Absent));
    rows.push_back(make_row(
        "obs_file_is_a_folder_" + nm, prog,
        [](const ModelRun& m) {
          m.remove("model.obs");
          fs::create_directory(m.path("model.obs"));
        },
        1, {kCompleted}, {"Error opening file \"model.obs\""}, ReportCheck::Absent));
    rows.push_back(make_row(
        "obs_file_name_of_300_characters_" + nm, prog,
        [](const ModelRun& m) { m.write("model.nam", {"OBS 8 " + std::string(300, 'o')}); }, 1, {kCompleted},
        {"Error opening file \"" + std::string(300, 'o') + "\""}, ReportCheck::Absent));
    rows.push_back(make_row(
        "name_file_line_longer_than_the_buffer_" + nm, prog,
        [](const ModelRun& m) {
          m.write("model.nam", {"# " + std::string(3 << 20, '#'), "OBS 8 model.obs " + std::string(3 << 20, 'w')});
        },
        0, {kCompleted}, {}, ReportCheck::Untouched));
  }
}

// Data-set lines longer than the read buffer, and counts.
void add_count_rows(std::vector<Row>& rows) {
  const std::string megs(3 << 20, ' ');
  rows.push_back(make_row(
      "header_line_longer_than_the_buffer_quelt2-2k", kQuelt,
      [megs](const ModelRun& m) {
        std::vector<std::string> v = m.lines("model._rs");
        v[0] += megs + "ignored";
        m.write("model._rs", v);
      },
      0, {kCompleted}, {}, ReportCheck::Untouched));
  rows.push_back(
      make_row("free_value_longer_than_the_buffer_quelt2-2k", kQuelt,
               [](const ModelRun& m) { m.put("model._rs", 53, 1, std::string(2 << 20, '7') + " "); }, 2,
               {"quelt2-2k: error converting a free-form value in file \"model._rs\", line 53, columns 1-2097152",
                "outside the range"}));
  rows.push_back(
      make_row("free_value_longer_than_the_buffer_drumel-2k", kDrumel,
               [](const ModelRun& m) { m.put("model._cf", 67, 1, std::string(2 << 20, '7') + " "); }, 2,
               {"drumel-2k: error converting a free-form value in file \"model._cf\", line 67, columns 1-2097152",
                "outside the range"}));
  const auto counts = [](const char* set, int first, const std::string& text) {
    return [set, first, text](const ModelRun& m) { m.put(set, 1, first, text); };
  };
  // quelt2-2k: NPAR, NOBS, NH in columns 1-15.
  rows.push_back(make_row("negative_count_quelt2-2k", kQuelt, counts("model._rs", 1, "   -1"), 1,
                          {" ERROR: NEGATIVE COUNT NPAR = -1 IN FILE model._rs\n", kCompleted}, {}, ReportCheck::Any,
                          true, " ERROR: NEGATIVE COUNT NPAR = -1 IN FILE model._rs\n"));
  rows.push_back(make_row("counts_that_do_not_add_up_quelt2-2k", kQuelt, counts("model._rs", 6, "   35"), 1,
                          {" ERROR: NOBS NOT EQUAL TO NH+NQT\n", kCompleted}, {}, ReportCheck::Any, true,
                          "  ERROR: NOBS NOT EQUAL TO NH+NQT\n"));
  // The seed is shown as it stands in the data set, not negated.
  rows.push_back(
      make_row("seed_out_of_range_quelt2-2k", kQuelt, counts("model._rs", 36, "   9999999"), 1,
               {" ERROR: NUMBER FOR RANDOM NUMBER GENERATOR 9999999 IN FILE model._rs IS OUTSIDE -1618033 TO 1618033\n",
                kCompleted},
               {}, ReportCheck::Any, true));
  rows.push_back(make_row("huge_counts_quelt2-2k", kQuelt, counts("model._rs", 6, " 5000 4996"), 2,
                          {"quelt2-2k: end of file in file \"model._ws\", line 39:"}, {}, ReportCheck::Any, true));
  // Counts beyond the memory that the data sets cannot hold: the reading
  // ends at the end of the file, as for a file cut short.
  rows.push_back(make_row("counts_beyond_the_memory_quelt2-2k", kQuelt,
                          counts("model._rs", 1, "    59999999995    49999999999"), 2,
                          {"quelt2-2k: end of file in file \"model._ws\", line 39:"}, {}, ReportCheck::Any, true));
  // vinta2-2k: NPAR, NOBS, NQT in columns 1-30.
  rows.push_back(make_row(
      "zero_parameters_vinta2-2k", kVinta, counts("model._b1", 1, "         0"), 1,
      {" ERROR: NUMBER OF ESTIMATED PARAMETERS NPAR = 0 IN THE HEADER (LINE 1) OF FILE model._b1 IS LESS THAN 1\n",
       kCompleted},
      {}, ReportCheck::Any, true));
  rows.push_back(make_row("negative_count_vinta2-2k", kVinta, counts("model._b1", 11, "        -3"), 1,
                          {" ERROR: NEGATIVE COUNT NOBS = -3 IN THE HEADER (LINE 1) OF FILE model._b1\n", kCompleted},
                          {}, ReportCheck::Any, true));
  rows.push_back(make_row("huge_counts_vinta2-2k", kVinta, counts("model._b1", 11, "   1000000"), 2,
                          {"vinta2-2k: end of file in file \"model._b1\", line 71:"}, {}, ReportCheck::Any, true));
  rows.push_back(make_row("negative_interval_count_vinta2-2k", kVinta, counts("model._b3", 1, "        -7"), 0,
                          {kCompleted}, {}, ReportCheck::Any, true));
  rows.push_back(make_row("huge_interval_count_vinta2-2k", kVinta, counts("model._b3", 1, "   3000000"), 2,
                          {"vinta2-2k: end of file in file \"model._b3\", line 16:"}, {}, ReportCheck::Any, true));
  // drumel-2k: NPAR, NOBS, NQT in columns 1-30.
  rows.push_back(make_row(
      "zero_parameters_drumel-2k", kDrumel, counts("model._cf", 1, "         0"), 1,
      {" ERROR: NUMBER OF ESTIMATED PARAMETERS NPAR = 0 IN GROUP 1 OF FILE model._cf IS LESS THAN 1\n", kCompleted}, {},
      ReportCheck::Any, true));
  rows.push_back(make_row("negative_count_drumel-2k", kDrumel, counts("model._cf", 21, "        -4"), 1,
                          {" ERROR: NEGATIVE COUNT NQT = -4 IN GROUP 1 OF FILE model._cf\n", kCompleted}, {},
                          ReportCheck::Any, true));
  rows.push_back(make_row("huge_counts_drumel-2k", kDrumel, counts("model._cf", 11, "      3000"), 2,
                          {"drumel-2k: end of file in file \"model._cf\", line 305:"}, {}, ReportCheck::Any, true));
  rows.push_back(make_row(
      "counts_beyond_the_memory_drumel-2k", kDrumel, counts("model._cf", 11, "2000000000"), 1,
      {" ERROR: FILE model._cf IS FAR TOO SHORT FOR ITS COUNTS (NDAT = 2000000004 AND NPAR = 5): ", kCompleted}, {},
      ReportCheck::Any, true));
  // The branches of vinta2-2k's sample sets: an early end of ._b2 is reported
  // and the interval part follows; an early end of ._b4 ends the run.
  rows.push_back(make_row(
      "samples_end_early_vinta2-2k", kVinta, [](const ModelRun& m) { m.keep("model._b2", 21); }, 0, {kCompleted}, {},
      ReportCheck::Any, true, " END OF VINTA2.DAT\n"));
  rows.push_back(make_row(
      "empty_samples_vinta2-2k", kVinta, [](const ModelRun& m) { m.write("model._b2", {}); }, 0, {kCompleted}, {},
      ReportCheck::Any, true, " END OF VINTA2.DAT\n"));
  rows.push_back(make_row(
      "interval_samples_end_early_vinta2-2k", kVinta, [](const ModelRun& m) { m.keep("model._b4", 16); }, 1,
      {kCompleted}, {}, ReportCheck::Any, true, " END OF VINTA4.DAT\n"));
}

// The programs' stops and runs: what standard error says at a stop, and a
// run on a machine that refuses threads.
void add_stop_rows(std::vector<Row>& rows) {
  // K_ZONE3 without any sensitivity (columns 27-39 of the sensitivity lines).
  rows.push_back(make_row(
      "parameter_without_sensitivity_drumel-2k", kDrumel,
      [](const ModelRun& m) {
        for (int line = 17; line <= 50; ++line) m.put("model._cf", line, 27, "   0.00000000");
      },
      1,
      {"drumel-2k: the normal matrix is singular: parameter 3 (K_ZONE3) has no weighted sensitivity",
       "(its diagonal element, the pivot, is 0.0000)", "\n C MATRIX SINGULAR\n", kCompleted},
      {}, ReportCheck::Any, true));
  rows.push_back(make_row(
      "interval_type_0_drumel-2k", kDrumel, [](const ModelRun& m) { m.put("model._cf", 56, 41, "         0"); }, 0,
      {kCompleted}, {}, ReportCheck::Any, true, "** CONFIDENCE INTERVAL NO.   1, FOR     P_R06C11"));
  rows.push_back(make_row(
      "interval_type_3_drumel-2k", kDrumel, [](const ModelRun& m) { m.put("model._cf", 56, 41, "         3"); }, 1,
      {" ERROR: INTERVAL TYPE ITYP = 3 IN GROUP 10 OF FILE model._cf IS NEITHER 1 (CONFIDENCE) NOR 2 (PREDICTION)\n",
       kCompleted},
      {}, ReportCheck::Any, true));
  rows.push_back(make_row(
      "samples_end_early_said_vinta2-2k", kVinta, [](const ModelRun& m) { m.keep("model._b2", 21); }, 0,
      {"vinta2-2k: END OF VINTA2.DAT: file \"model._b2\" ends after line 21, before the parameter values of "
       "sample 4 of 10 are complete",
       "the interval part follows\n", kCompleted},
      {}, ReportCheck::Any, true, " END OF VINTA2.DAT\n"));
  rows.push_back(make_row(
      "interval_samples_end_early_said_vinta2-2k", kVinta, [](const ModelRun& m) { m.keep("model._b4", 16); }, 1,
      {"vinta2-2k: END OF VINTA4.DAT: file \"model._b4\" ends after line 16, before the parameter values of "
       "sample 1 of interval 2 are complete",
       "the run stops without the interval results\n", kCompleted},
      {}, ReportCheck::Any, true, " END OF VINTA4.DAT\n"));
  // A damaged count (NOBS 34 made 100000, NPAR 5 made 100000) that the file
  // cannot hold fails as a file cut short does, not in the memory check.
  rows.push_back(make_row(
      "damaged_NOBS_drumel-2k", kDrumel, [](const ModelRun& m) { m.put("model._cf", 1, 11, "    100000"); }, 2,
      {"drumel-2k: end of file in file \"model._cf\", line 305:"}, {}, ReportCheck::Any, true));
  rows.push_back(make_row(
      "damaged_NPAR_drumel-2k", kDrumel, [](const ModelRun& m) { m.put("model._cf", 1, 1, "    100000"); }, 2,
      {"drumel-2k: end of file in file \"model._cf\", line 305:"}, {}, ReportCheck::Any, true));
  rows.push_back(make_row(
      "damaged_NOBS_vinta2-2k", kVinta, [](const ModelRun& m) { m.put("model._b1", 1, 11, "    100000"); }, 2,
      {"vinta2-2k: end of file in file \"model._b1\", line 71:"}, {}, ReportCheck::Any, true));
  rows.push_back(make_row(
      "damaged_NPAR_vinta2-2k", kVinta, [](const ModelRun& m) { m.put("model._b1", 1, 1, "    100000"); }, 2,
      {"vinta2-2k: end of file in file \"model._b1\", line 71:"}, {}, ReportCheck::Any, true));
  rows.push_back(make_row(
      "damaged_NPAR_quelt2-2k", kQuelt, [](const ModelRun& m) { m.put("model._rs", 1, 1, "99999"); }, 2,
      {"quelt2-2k: end of file in file \"model._rs\", line 291:"}, {}, ReportCheck::Any, true));
  // No thread at all, or one besides the main thread, of the four asked for.
  for (int allowed : {0, 1})
    for (int p = 0; p < 3; ++p) {
      Row r = make_row("threads_refused_after_" + std::to_string(allowed) + "_" + kPrograms[p].name,
                       static_cast<Prog>(p), nullptr, 0, {kCompleted}, {}, ReportCheck::Untouched);
      r.shell = std::string("export LD_PRELOAD=" REFUSE_THREADS_LIB " REFUSE_THREADS_AFTER=") +
                std::to_string(allowed) +
                " OMP_NUM_THREADS=4 ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\"";
      rows.push_back(r);
    }
}

// Reading input: numbers split by blanks, lines left over, files that are no
// regular files, byte-order marks, control bytes in names, and the reasons
// of failed opens on standard error.
void add_reading_rows(std::vector<Row>& rows) {
  const std::string folder = "\" in the folder \"";  // the working folder follows
  for (int p = 0; p < 3; ++p) {
    const Prog prog = static_cast<Prog>(p);
    const std::string nm = kPrograms[p].name;
    for (const char* set : kDataSets[p]) {
      if (set == nullptr) continue;
      const std::string s = set;
      const std::string open_error = std::string("ERROR OPENING FILE \"") + set + "\" -- STOP EXECUTION";
      const std::string cannot = nm + ": cannot open the data set \"" + s + folder;
      Row fifo = make_row("fifo_" + s, prog,
                          [s](const ModelRun& m) {
                            m.remove(s);
                            ASSERT_EQ(mkfifo(m.path(s).c_str(), 0600), 0);
                          },
                          1, {cannot, "\": not a regular file but a FIFO (named pipe)\n", kCompleted}, {open_error});
      fifo.seconds = 20;
      rows.push_back(fifo);
      Row zero = make_row("device_" + s, prog, [s](const ModelRun& m) { m.link(s, "/dev/zero"); }, 1,
                          {cannot, "\": not a regular file but a terminal or device\n", kCompleted}, {open_error});
      zero.seconds = 20;
      rows.push_back(zero);
      rows.push_back(make_row("reason_of_missing_" + s, prog, [s](const ModelRun& m) { m.remove(s); }, 1,
                              {cannot, "\": No such file or directory\n", kCompleted}, {open_error}));
      // A byte-order mark is skipped: the run is the valid one.
      rows.push_back(make_row(
          "byte_order_mark_in_" + s, prog,
          [s](const ModelRun& m) {
            std::vector<std::string> v = m.lines(s);
            v[0] = "\xEF\xBB\xBF" + v[0];
            m.write(s, v);
          },
          0, {nm + ": the file \"" + s + "\" begins with a UTF-8 byte-order mark; it is skipped\n", kCompleted}, {},
          ReportCheck::Untouched));
    }
    Row name_fifo = make_row(
        "name_file_is_a_fifo_" + nm, prog,
        [](const ModelRun& m) {
          m.remove("model.nam");
          ASSERT_EQ(mkfifo(m.path("model.nam").c_str(), 0600), 0);
        },
        1,
        {nm + ": cannot open the NAME file \"model.nam" + folder, "\": not a regular file but a FIFO (named pipe)\n",
         kCompleted},
        {"Error opening NAME file.  Enter blank line to quit."}, ReportCheck::Absent);
    name_fifo.seconds = 20;
    rows.push_back(name_fifo);
    Row obs_zero = make_row(
        "obs_file_is_a_device_" + nm, prog, [](const ModelRun& m) { m.link("model.obs", "/dev/zero"); }, 1,
        {nm + ": cannot open the OBS file \"model.obs" + folder,
         "\": not a regular file but a terminal or device (named in the NAME file \"model.nam\")\n", kCompleted},
        {"Error opening file \"model.obs\""}, ReportCheck::Absent);
    obs_zero.seconds = 20;
    rows.push_back(obs_zero);
    // A terminal: refused as a device, or not opened at all without a
    // controlling terminal; never read.
    Row obs_tty = make_row(
        "obs_file_is_a_terminal_" + nm, prog, [](const ModelRun& m) { m.link("model.obs", "/dev/tty"); }, 1,
        {nm + ": cannot open the OBS file \"model.obs" + folder, kCompleted}, {"Error opening file \"model.obs\""},
        ReportCheck::Absent);
    obs_tty.seconds = 20;
    rows.push_back(obs_tty);
    rows.push_back(make_row(
        "reason_of_missing_obs_file_" + nm, prog, [](const ModelRun& m) { m.remove("model.obs"); }, 1,
        {nm + ": cannot open the OBS file \"model.obs" + folder,
         "\": No such file or directory (named in the NAME file \"model.nam\")\n", kCompleted},
        {"Error opening file \"model.obs\""}, ReportCheck::Absent));
    // A file type misspelt: the console text stays, standard error says
    // what is missing, and so does the error file that the console names.
    Row misspelt = make_row(
        "misspelt_file_type_" + nm, prog,
        [](const ModelRun& m) {
          m.write("model.nam", {"# NAME file", "LIST 6 model.lst", "OSB 8 model.obs"});
        },
        1,
        {nm + ": the NAME file \"model.nam" + folder, "\" has no line of file type OBS (its file types: LIST, OSB)\n",
         kCompleted},
        {"OUTNAM MUST BE SPECIFIED AS A", "MAY CONTAIN ADDITIONAL DIAGNOSTIC INFORMATION"}, ReportCheck::Absent);
    misspelt.error_file_has = " the NAME file \"model.nam\" in the folder \"";
    rows.push_back(misspelt);
    Row obs_as_name = make_row(
        "obs_file_as_the_name_file_" + nm, prog, [](const ModelRun& m) { m.write("model.nam", m.lines("model.obs")); },
        1, {"\" has no line of file type OBS (its file types: MODEL, H_R01C03, ", kCompleted},
        {"MAY CONTAIN ADDITIONAL DIAGNOSTIC INFORMATION"}, ReportCheck::Absent);
    obs_as_name.error_file_has = "\" has no line of file type OBS (its file types: MODEL, H_R01C03, ";
    rows.push_back(obs_as_name);
    rows.push_back(make_row(
        "byte_order_mark_in_the_name_and_obs_files_" + nm, prog,
        [](const ModelRun& m) {
          for (const char* f : {"model.nam", "model.obs"}) {
            std::vector<std::string> v = m.lines(f);
            v[0] = "\xEF\xBB\xBF" + v[0];
            m.write(f, v);
          }
        },
        0,
        {"the file \"model.nam\" begins with a UTF-8 byte-order mark; it is skipped\n",
         "the file \"model.obs\" begins with a UTF-8 byte-order mark; it is skipped\n", kCompleted},
        {}, ReportCheck::Untouched));
    // Control bytes of a damaged prefix are shown escaped on the console and
    // on standard error; the file names keep them (which Windows refuses: the
    // row is this system's own).
    Row control = make_row(
        "control_bytes_in_the_prefix_" + nm, prog,
        [](const ModelRun& m) { m.write("model.obs", {"mo\x1b[2Jdel\x07"}); }, 1,
        {"the data set \"mo\\x1b[2Jdel\\x07", kCompleted}, {"ERROR OPENING FILE \"mo\\x1b[2Jdel\\x07"},
        ReportCheck::Absent);
    control.shell = ":";
    rows.push_back(control);
  }
  // One blank before NSETS: the values read by the field rules, with a warning
  // of the field whose digits it separates and of the lines left unread.
  rows.push_back(make_row(
      "blank_before_nsets_quelt2-2k", kQuelt,
      [](const ModelRun& m) {
        std::vector<std::string> v = m.lines("model._rs");
        v[0].insert(30, " ");
        m.write("model._rs", v);
      },
      0,
      {"quelt2-2k: warning: file \"model._rs\", line 1, columns 46-70 (\"7  0.52419034234575890   \"): "
       "blanks separate the digits of this number; they are ignored and it is read as 70.52419034234576: is a value "
       "shifted by a blank?\n",
       "quelt2-2k: warning: file \"model._rs\" has lines left over after line 52, the last that this run "
       "reads: lines 53, 54, 55, 56, 57 and 233 more; do the counts",
       kCompleted},
      {}, ReportCheck::Any, true, "NUMBER OF SETS OF RANDOM DEVIATES"));
  rows.push_back(make_row(
      "lines_left_over_vinta2-2k", kVinta,
      [](const ModelRun& m) {
        std::vector<std::string> v = m.lines("model._b3");
        v.insert(v.end(), {"", "   extra", "", "   more"});
        m.write("model._b3", v);
      },
      0,
      {"vinta2-2k: warning: file \"model._b3\" has lines left over after line 15, the last that this run "
       "reads: lines 17, 19; do the counts",
       kCompleted},
      {}, ReportCheck::Untouched));
  rows.push_back(make_row(
      "lines_left_over_drumel-2k", kDrumel,
      [](const ModelRun& m) {
        std::vector<std::string> v = m.lines("model._cf");
        for (int k = 0; k < 7; ++k) v.push_back("  1.0 2.0");
        m.write("model._cf", v);
      },
      0,
      {"drumel-2k: warning: file \"model._cf\" has lines left over after line 304, the last that this run "
       "reads: lines 305, 306, 307, 308, 309 and 2 more; do the counts",
       kCompleted},
      {}, ReportCheck::Untouched));
}

// Outputs and files: a report, plot-data or error file name that is a link to
// an input or a device.
void add_output_rows(std::vector<Row>& rows) {
  const char* const first_set[3] = {"model._rs", "model._b1", "model._cf"};
  for (int p = 0; p < 3; ++p) {
    const Prog prog = static_cast<Prog>(p);
    const std::string nm = kPrograms[p].name;
    const std::string report = std::string("model") + kPrograms[p].report;
    // A name that is a link, to an input or a device: the link is replaced,
    // what it names is not written.
    const std::string err = kPrograms[p].error_file;
    for (const auto& [what, target] :
         {std::pair<std::string, std::string>{"an_input", first_set[p]}, {"dev_full", "/dev/full"}}) {
      Row link = make_row(
          "report_name_is_a_link_to_" + what + "_" + nm, prog,
          [report, target](const ModelRun& m) { m.link(report, target); }, 0, {kCompleted}, {}, ReportCheck::Untouched);
      link.regular = {report};
      rows.push_back(link);
      Row error_link = make_row(
          "error_file_name_is_a_link_to_" + what + "_" + nm, prog,
          [err, target](const ModelRun& m) {
            m.write("model.obs", {"# the prefix:", "none"});
            m.link(err, target == "/dev/full" ? target : "model.nam");
          },
          1, {kCompleted}, {"ERROR FINDING INPUT FILES"}, ReportCheck::Absent);
      error_link.regular = {err};
      rows.push_back(error_link);
    }
  }
  Row md = make_row(
      "plot_data_name_is_a_link_to_an_input_quelt2-2k", kQuelt,
      [](const ModelRun& m) { m.link("model._md", "model._ws"); }, 0, {kCompleted}, {}, ReportCheck::Untouched);
  md.regular = {"model._md"};
  rows.push_back(md);
}

std::vector<Row> all_rows() {
  std::vector<Row> rows;
  add_record_rows(rows);
  add_file_rows(rows);
  add_count_rows(rows);
  add_stop_rows(rows);
  add_reading_rows(rows);
  add_output_rows(rows);
  // GoogleTest allows only letters, digits and underscores in a parameter's name, so
  // "missing_model._ws" becomes "missing_model__ws". Names must still differ after this, because
  // duplicates are refused.
  for (Row& r : rows)
    for (char& c : r.name)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return rows;
}

// Holds no state; a folder and a model run are made afresh in the body for each row.
class Anomaly : public ::testing::TestWithParam<Row> {};

TEST_P(Anomaly, EndsWithItsMessageAndKeepsTheReport) {
  const Row& row = GetParam();
  if (row.skip_as_root && geteuid() == 0) GTEST_SKIP() << "permissions do not stop the superuser";
  const std::string valid = valid_report(row);
  TempDir dir;
  ModelRun m(dir);
  if (row.variant) row.variant(m);
  if (row.damage) row.damage(m);
  const Program& p = kPrograms[row.prog];
  // Every plain file of the folder but the run's own outputs, to be found unchanged.
  const std::string report_name = std::string("model") + p.report;
  std::map<std::string, std::string> inputs;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    const std::string n = e.path().filename().string();
    if (fs::is_symlink(e.symlink_status()) || !e.is_regular_file() || n == report_name || n == p.error_file ||
        (row.prog == kQuelt && n == "model._md"))
      continue;
    inputs[n] = dir.read(n);
  }
  const RunResult r =
      row.seconds > 0
          ? taltest::run_program("timeout", dir, {"-s", "KILL", std::to_string(row.seconds), p.exe, "model.nam"},
                                 row.input, row.shell.empty() ? ":" : row.shell)
          : taltest::run_program(p.exe, dir, {"model.nam"}, row.input, row.shell);
  // Undo what a later clean-up could not remove.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir.path(), ec))
    fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);

  EXPECT_EQ(r.status, row.status) << r.err;
  for (const std::string& part : row.err)
    EXPECT_TRUE(has(r.err, part)) << "standard error lacks: " << part << "\n" << r.err;
  for (const std::string& part : row.out)
    EXPECT_TRUE(has(r.out, part)) << "standard output lacks: " << part << "\n" << r.out;
  if (std::find(row.err.begin(), row.err.end(), kCompleted) == row.err.end()) {
    EXPECT_FALSE(has(r.err, "Program Completed")) << "a failure reported like a finished run:\n" << r.err;
  }

  for (const auto& [n, content] : inputs) EXPECT_TRUE(dir.read(n) == content) << n << " was changed by the run";
  for (const std::string& n : row.regular)
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.path() / n))) << n << " is not a plain file";
  const bool report_file = fs::is_regular_file(dir.path() / report_name) && !fs::is_symlink(dir.path() / report_name);
  const std::string report = report_file ? dir.read(report_name) : "";
  switch (row.report) {
    case ReportCheck::Absent:
      EXPECT_FALSE(dir.exists(report_name));
      break;
    case ReportCheck::Untouched:
      EXPECT_EQ(report, valid);
      break;
    case ReportCheck::Prefix:
      ASSERT_TRUE(report_file);
      EXPECT_TRUE(report.empty() || report.back() == '\n') << "the report ends inside a line";
      EXPECT_EQ(valid.compare(0, report.size(), report), 0) << "the report is not the valid report cut:\n" << report;
      break;
    case ReportCheck::Cut:
      ASSERT_TRUE(report_file);
      EXPECT_FALSE(report.empty());
      EXPECT_EQ(valid.compare(0, report.size(), report), 0) << "the report is not the valid report cut:\n" << report;
      break;
    case ReportCheck::Any:
      break;
  }
  if (row.after_header) {
    EXPECT_TRUE(has(report, kHeaderEcho)) << report;
  }
  if (!row.report_has.empty()) {
    EXPECT_TRUE(has(report, row.report_has)) << report;
  }
  if (!row.error_file_has.empty()) {
    EXPECT_TRUE(has(dir.read(p.error_file), row.error_file_has)) << dir.read(p.error_file);
  }
}

// The table is built when the tests are registered, before the first of them runs, so the row
// functions must not depend on anything a test sets up.
INSTANTIATE_TEST_SUITE_P(AllPrograms, Anomaly, ::testing::ValuesIn(all_rows()),
                         [](const ::testing::TestParamInfo<Row>& i) {
                           // The first five characters, "quelt", "vinta" or "drume", group the
                           // tests by program and leave out the hyphen, which a test name may not
                           // contain.
                           return std::string(kPrograms[i.param.prog].name).substr(0, 5) + "_" + i.param.name;
                         });

}  // namespace
