// quelt2-2k forms identity minus hat in one of two ways: the matrix held
// whole, or its columns formed from the work values and the weighted
// sensitivities when they are needed (the form of runs whose matrix does not
// fit). Both give the bytes of the plain-loop build: report, plot data,
// correlations, console and exit status, on 1, 2, 3 and 16 threads, each form
// forced by the budget of the held matrix (QUELT_HAT_BUDGET, bytes). The
// formed columns are also run with one group of sets to a block
// (QUELT_SET_BLOCK_BUDGET, bytes), so that the sets fill several blocks.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/files.hpp"
#include "tests/support/outcome.hpp"
#include "tests/support/run.hpp"
#include "tests/support/spawn.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using taltest::expect_same;
using taltest::Outcome;
using taltest::TempDir;

// Runs `exe` on `name_file` in a fresh copy of `source` with the given
// environment settings, and takes every file it leaves.
Outcome run_in_copy(const std::string& exe, const fs::path& source, const std::string& name_file,
                    const std::string& setup) {
  TempDir dir;
  for (const auto& e : fs::directory_iterator(source))
    if (e.is_regular_file()) fs::copy_file(e.path(), dir.path() / e.path().filename());
  const taltest::RunResult r = taltest::run_program(exe, dir, {name_file}, "", setup);
  Outcome o{r.status, r.out, r.err, {}};
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.is_regular_file()) o.files[e.path().filename().string()] = taltest::file_content(e.path());
  return o;
}

// The settings that force each form: no room for the held matrix, the same
// with blocks of one group of sets, and room for any held matrix.
const char* const kForms[] = {"QUELT_HAT_BUDGET=0", "QUELT_HAT_BUDGET=0 QUELT_SET_BLOCK_BUDGET=1",
                              "QUELT_HAT_BUDGET=1e18"};

void expect_forms_same(const fs::path& source, const std::string& name_file) {
  const Outcome plain = run_in_copy(QUELT_PLAIN_EXE, source, name_file, "");
  ASSERT_EQ(plain.status, 0) << plain.err;
  for (const char* form : kForms)
    for (const char* threads : {"1", "2", "3", "16"})
      expect_same(
          plain,
          run_in_copy(QUELT_EXE, source, name_file, std::string("export ") + form + " OMP_NUM_THREADS=" + threads),
          source.filename().string() + ", " + form + ", " + threads + " threads");
}

// Generated cases: NPAR NOBS NH NQT NPRI NPRF NSETS KRDCV KPRIR KPRSIM KRDET.
struct Case {
  const char* name;
  std::vector<std::string> counts;
};

const Case kCases[] = {
    {"independent", {"4", "300", "300", "0", "0", "0", "20", "0", "0", "0", "0"}},
    {"every option", {"5", "290", "230", "60", "3", "2", "30", "1", "1", "1", "1"}},
    {"full weights and prior", {"6", "203", "150", "53", "4", "3", "25", "0", "1", "0", "1"}},
    // NDAT not a multiple of the panels, several panels; the sets in one
    // block of the formed columns (thirteen with blocks of one group) and in
    // four of the held matrix
    {"many sets", {"3", "1100", "1050", "50", "2", "1", "150", "0", "0", "0", "0"}},
    {"printed, correlated", {"2", "70", "40", "30", "1", "0", "7", "1", "1", "1", "0"}},
    {"no sets", {"3", "90", "90", "0", "1", "0", "0", "0", "1", "0", "0"}},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class HatForms : public ::testing::TestWithParam<Case> {};

TEST_P(HatForms, GiveThePlainBytes) {
  TempDir cases;
  const fs::path dir = cases.path() / "case";
  std::string command = std::string("'") + MAKE_CASE_EXE + "' '" + dir.string() + "'";
  for (const std::string& c : GetParam().counts) command += " " + c;
  ASSERT_EQ(std::system((command + " > /dev/null").c_str()), 0) << command;
  expect_forms_same(dir, "case.nam");
}

INSTANTIATE_TEST_SUITE_P(Cases, HatForms, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string n = info.param.name;
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

// The example model runs.
TEST(HatFormsExamples, GiveThePlainBytes) {
  for (const char* example : {"model", "nonlinear", "outliers"}) {
    const fs::path source = fs::path(__FILE__).parent_path().parent_path().parent_path() / "examples" / example;
    if (!fs::exists(source / "model._rs")) continue;
    expect_forms_same(source, "model.nam");
  }
}

}  // namespace
