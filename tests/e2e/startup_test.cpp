// Whole runs of the three programs in a temporary directory: the start-up,
// from the NAME file to the opened data sets.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/programs.hpp"
#include "tests/support/run.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using taltest::RunResult;
using taltest::TempDir;

// Data sets that the programs read through without complaint: for the
// residual analysis one parameter, one head and no simulated sets.
const char kQueltWs[] = "      1.0000000       0.1000000     1  h1\n";
// The first line holds seven counts in 5 columns each, the seed in 10, the two variances in 25 and
// 10, and four switches in 5. The counts fix how many lines follow: one parameter gives its name
// and its variance, one head gives one weight and one sensitivity. The count of simulated sets is
// 0, and no rows of an error covariance are given. A change to a count needs matching lines below
// it.
const char kQueltRs[] =
    "    1    1    1    0    0    0    0         0                      1.0       1.0    0    0    0    0\n"
    "PAR1\n"
    "                      1.0\n"
    "            1.0\n"
    "            1.0\n";

// For the nonlinearity measures one parameter, one head, a linear model and
// no intervals.
const char kVintaB1[] =
    "         1         1         0         0         0           1.0           0.0\n"
    "PAR1\n"
    "          1.0\n"
    "h1\n"
    "          1.0\n"
    "          1.0\n"
    "            1.0\n"
    "          1.0\n"
    "         0\n";
const char kVintaB2[] = "          2.0\n          2.0\n          0.0\n          0.0\n";
const char kVintaB3[] = "         0         0         0         0         1         0\n";
// For the correction factors one parameter, one head and no intervals.
const char kDrumelCf[] =
    "         1         1         0         0         0           1.0           0.0         0\n"
    "PAR1\n"
    "h1\n"
    "            1.0\n"
    "          1.0\n"
    "         0\n";

// Picks the text by the data set's suffix, so a test can loop over a program's data_sets without
// knowing which program it runs.
std::string data_set_content(const std::string& suffix) {
  if (suffix == "._ws") return kQueltWs;
  if (suffix == "._rs") return kQueltRs;
  if (suffix == "._b1") return kVintaB1;
  if (suffix == "._b2") return kVintaB2;
  if (suffix == "._b3") return kVintaB3;
  if (suffix == "._cf") return kDrumelCf;
  // A suffix without a text of its own still gets a file, with a single empty line in it, so that
  // the data set exists.
  return "\n";
}

using taltest::kPrograms;
using taltest::Program;

// Expected on standard error, not on standard output. Tests that compare r.err with exactly this
// text also prove that no warning was written.
const char kClosing[] = "Program Completed\nPress Enter to Continue.\n";

// The console line with the NAME file fills a short name with blanks to 80 columns: "run.nam" is
// followed by 73 blanks. A name of 80 characters or more comes back unchanged.
std::string pad80(std::string s) {
  if (s.size() < 80) s.resize(80, ' ');
  return s;
}

// Each test runs once for every entry of kPrograms, and GetParam() gives the executable, its
// title, its file names and its data sets. GoogleTest builds a new fixture for each run, so every
// test starts with an empty folder.
class Startup : public ::testing::TestWithParam<Program> {
 protected:
  // A model run whose OBS file names the prefix `outnam`, with all data sets present.
  void model(const std::string& outnam, bool data = true) {
    // The small inputs vary the syntax on purpose: a comment line, an entry of another type before
    // the OBS one, the type in lower case and a quoted file name with a blank in it.
    dir.write("run.nam", "# a NAME file\nLIST 6 out.lst\nobs 8 'My Obs.txt'\n");
    // Only the first word after the comment lines is the prefix; the tests look for a report named
    // without the other words.
    dir.write("My Obs.txt", "# first\n# second\n" + outnam + " other words\n");
    if (data)
      for (const std::string& s : GetParam().data_sets) dir.write(outnam + s, data_set_content(s));
  }
  // Without arguments the program prompts for the NAME file and reads `input`; an empty `input` is
  // then the end of input at the prompt.
  RunResult run(const std::vector<std::string>& args, const std::string& input = "") {
    return taltest::run_program(GetParam().exe, dir, args, input);
  }
  TempDir dir;
};

TEST_P(Startup, RunsToTheOpenedDataSets) {
  // Only run.nam exists, so the argument "run" is found by adding ".nam", and the console shows
  // the completed name.
  model("Case1");
  RunResult r = run({"run"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, kClosing);
  EXPECT_NE(r.out.find(std::string("\n") + GetParam().title_line + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nThe NAME file is: " + pad80("run.nam") + "\n"), std::string::npos) << r.out;
  // A run that gets through leaves no error file behind, while the failing runs below keep theirs.
  EXPECT_FALSE(dir.exists(GetParam().error_file));
  const std::string report = dir.read(std::string("Case1") + GetParam().report);
  // Compares the first line only, newline included. The report has a blank before the title that
  // the console lacks.
  EXPECT_EQ(report.substr(0, report.find('\n') + 1), std::string(" ") + GetParam().title_line + "\n");
}

TEST_P(Startup, NonePrefixKeepsTheErrorFile) {
  model("None");
  RunResult r = run({"run.nam"});
  EXPECT_EQ(r.status, 1);
  const std::string expected = std::string("ERROR FINDING INPUT FILES.  OUTNAM MUST BE SPECIFIED AS A\n") +
                               "STRING OTHER THAN \"NONE\" IN THE OBS FILE.  THE FILE\n" + GetParam().error_file +
                               " MAY CONTAIN ADDITIONAL DIAGNOSTIC INFORMATION\n";
  // Stops here if the output is too short, since the unsigned subtraction in the next line would
  // wrap round and substr would throw.
  ASSERT_GE(r.out.size(), expected.size());
  EXPECT_EQ(r.out.substr(r.out.size() - expected.size()), expected);
  // The error file collects the comment lines of the NAME file and then of the OBS file, each
  // after a blank; the LIST and obs entries are not copied.
  EXPECT_EQ(dir.read(GetParam().error_file), " # a NAME file\n # first\n # second\n");
  EXPECT_FALSE(dir.exists(std::string("None") + GetParam().report));
  EXPECT_FALSE(dir.exists(std::string("NONE") + GetParam().report));
}

TEST_P(Startup, NameTypedAtThePrompt) {
  model("Case1");
  RunResult r = run({}, "run.nam\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\nEnter the name of the NAME file:\n\nThe NAME file is: " + pad80("run.nam") + "\n"),
            std::string::npos)
      << r.out;
}

TEST_P(Startup, BlankTypedNameEndsQuietly) {
  // No model is written, as the run must end before it opens a file. A blank line is a wish to
  // quit, with status 0; the end of input in the next test is an error, with status 1.
  RunResult r = run({}, "   \n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, kClosing);
  const std::string tail = "Enter the name of the NAME file:\n\n";
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

TEST_P(Startup, EndOfInputAtThePromptEndsTheRun) {
  RunResult r = run({}, "");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\n\nError reading NAME file.  Enter blank line to quit.\n\n"), std::string::npos) << r.out;
}

TEST_P(Startup, WrongTypedNameIsAskedAgain) {
  model("Case1");
  // The first name fails and the second line of input answers the repeated prompt, so the failure
  // leaves no trace in the status.
  RunResult r = run({}, "nothing.nam\nrun.nam\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\nError opening NAME file.  Enter blank line to quit.\n\nEnter the name"), std::string::npos)
      << r.out;
}

TEST_P(Startup, MissingNameFile) {
  RunResult r = run({"absent"});
  EXPECT_EQ(r.status, 1);
  const std::string tail = "\n Name file does not exist\n";
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  // The comparison starts at the first colon, because the program name before it differs between
  // the parameters.
  EXPECT_EQ(r.err.substr(r.err.find(':')), ": no NAME file \"absent\" in the folder \"" + dir.path().string() +
                                               "\", nor one of that name with \".nam\"\n" + kClosing);
}

TEST_P(Startup, ExistingNameIsTakenWithoutNam) {
  model("Case1");
  dir.write("run", "obs 8 'My Obs.txt'\n");
  // Both "run" and "run.nam" now lead to the prefix Other, so it is the printed name, "run"
  // without ".nam", that shows which file was taken.
  dir.write("My Obs.txt", "Other\n");
  for (const std::string& s : GetParam().data_sets) dir.write("Other" + s, data_set_content(s));
  RunResult r = run({"run"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("The NAME file is: " + pad80("run") + "\n"), std::string::npos);
}

TEST_P(Startup, QuotedFileTypeIsComparedWithBlankPadding) {
  model("Case1");
  // Replaces the NAME file of model() but keeps its OBS file and data sets. The blank inside the
  // quotes must not stop 'obs ' from matching the type OBS.
  dir.write("run.nam", "'obs ' 8 'My Obs.txt'\n");
  RunResult r = run({"run.nam"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(dir.exists(std::string("Case1") + GetParam().report));
}

TEST_P(Startup, MissingObsFile) {
  dir.write("run.nam", "OBS 8 missing.obs\n");
  RunResult r = run({"run.nam"});
  EXPECT_EQ(r.status, 1);
  const std::string tail = "\n\nError opening file \"missing.obs\"\n";
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
  EXPECT_TRUE(dir.exists(GetParam().error_file));
}

TEST_P(Startup, UnitNumberThatIsNotAnInteger) {
  dir.write("run.nam", "OBS 8.0 data.obs\n");
  RunResult r = run({"run.nam"});
  EXPECT_EQ(r.status, 1);
  char unit[8];
  // The unit number is printed in four columns, right-justified, and differs from program to
  // program.
  std::snprintf(unit, sizeof unit, "%4d", GetParam().read_unit);
  // The offending line is echoed in 200 columns: the 16 characters of the entry and then 184
  // blanks.
  std::string line(200, ' ');
  line.replace(0, 16, "OBS 8.0 data.obs");
  EXPECT_EQ(dir.read(GetParam().error_file), std::string(" \n FILE UNIT") + unit +
                                                 " : ERROR CONVERTING \"8.0\" TO AN INTEGER IN LINE:\n " + line + "\n");
  // Standard error names the word and the file that holds the message.
  EXPECT_EQ(r.err,
            std::string(" ERROR CONVERTING \"8.0\" TO AN INTEGER (SEE ") + GetParam().error_file + ")\n" + kClosing);
}

TEST_P(Startup, MissingDataSetKeepsTheTitleInTheReport) {
  model("run1", false);
  // Writes every data set but the last, which must then be the one reported. The bound is k + 1 <
  // size, not k < size - 1, as the latter would wrap round for an empty list; with a single data
  // set nothing is written.
  for (size_t k = 0; k + 1 < GetParam().data_sets.size(); ++k)
    dir.write("run1" + GetParam().data_sets[k], data_set_content(GetParam().data_sets[k]));
  RunResult r = run({"run"});
  EXPECT_EQ(r.status, 1);
  const std::string missing = "run1" + GetParam().data_sets.back();
  const std::string tail = "ERROR OPENING FILE \"" + missing + "\" -- STOP EXECUTION\n";
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
  const std::string report = dir.read(std::string("run1") + GetParam().report);
  EXPECT_EQ(report.substr(0, report.find('\n') + 1), std::string(" ") + GetParam().title_line + "\n");
}

TEST_P(Startup, NamesLongerThanEightyCharactersAreUsedWhole) {
  // The folder part alone has 26 + 70 = 96 characters, so the NAME file, the OBS file and all
  // names built from the prefix pass 80 characters.
  const std::string deep = "a-folder-with-a-long-name/" + std::string(70, 'd');
  std::filesystem::create_directories(dir.path() / deep);
  const std::string base = deep + "/model";
  const std::string prefix = deep + "/results-of-the-calibration";
  dir.write(base + ".nam", "OBS 8 " + base + ".obs\n");
  dir.write(base + ".obs", prefix + "\n");
  for (const std::string& s : GetParam().data_sets) dir.write(prefix + s, data_set_content(s));
  RunResult r = run({base});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // No pad80 here: the newline must follow the name directly, neither cut nor filled with blanks.
  EXPECT_NE(r.out.find("The NAME file is: " + base + ".nam\n"), std::string::npos) << r.out;
  EXPECT_TRUE(dir.exists(prefix + GetParam().report));
}

// GoogleTest allows only letters, digits and underscores in these names, and they must differ.
// Five characters of the error file's name stop before the dot, as in "QUELT" from "QUELT.ERR".
INSTANTIATE_TEST_SUITE_P(AllPrograms, Startup, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param.error_file).substr(0, 5); });

// The console and report of one program, line by line.
TEST(QueltStartup, ConsoleAndReportLines) {
  TempDir dir;
  dir.write("run.nam", "OBS 8 run.obs\n");
  dir.write("run.obs", "Case1\n");
  dir.write("Case1._ws", kQueltWs);
  dir.write("Case1._rs", kQueltRs);
  RunResult r = taltest::run_program(QUELT_EXE, dir, {"run.nam"}, "");
  const std::string title = std::string(36, ' ') + "QUELT2-2k\n\n" + std::string(22, ' ') +
                            "TALVERN-2000 POST-PROCESSING PROGRAM\n" + std::string(15, ' ') +
                            "TO PERFORM ANALYSIS OF NON-LINEARITY AND RESIDUALS\n" + std::string(28, ' ') +
                            "Version 1.0.0 25/06/2003" + std::string(24, ' ') + "\n\n";
  // The console drops the first character of every line.
  std::string shown;
  // Rebuilds the console text from the report's title: each line loses its first character, and
  // empty lines stay empty. Every line of `title` ends in a newline, so find() succeeds on each
  // pass.
  for (size_t p = 0; p < title.size();) {
    size_t e = title.find('\n', p);
    std::string line = title.substr(p, e - p);
    shown += (line.empty() ? "" : line.substr(1)) + "\n";
    p = e + 1;
  }
  // Compares the whole of standard output, so an extra line anywhere fails the test; the report is
  // compared only up to the line that names the first data set.
  EXPECT_EQ(r.out, "\n" + shown + "The NAME file is: " + pad80("run.nam") + "\n");
  const std::string head = title + " WEIGHTED RESIDUALS WILL BE READ FROM FILE Case1._ws\n";
  EXPECT_EQ(dir.read("Case1.#nr").substr(0, head.size()), head);
  EXPECT_EQ(dir.read("Case1._md"), "");
}

}  // namespace
