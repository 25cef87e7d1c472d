// Whole runs of talvern-influence: the table it writes is read back as CSV
// and the picture with a real XML parser (python3's xml.etree, through
// tests/e2e/svg_facts.py), and the picture is checked against the table: a
// circle per residual at (leverage, externally studentized residual) through
// the axis transform, larger for a larger Cook's distance, the cut-off lines,
// and the names of the five largest Cook's distances.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/csv.hpp"
#include "tests/support/run.hpp"
#include "tests/support/svg_facts.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using taltest::Facts;
using taltest::RunResult;
using taltest::TempDir;

RunResult run_influence(const TempDir& dir, const std::vector<std::string>& args) {
  return taltest::run_program(INFLUENCE_EXE, dir, args, "");
}

// The table as rows of named fields.
std::vector<std::map<std::string, std::string>> read_csv(const std::string& text) {
  const std::vector<std::vector<std::string>> all = taltest::parse_csv(text);
  std::vector<std::map<std::string, std::string>> rows;
  for (size_t i = 1; i < all.size(); ++i) {
    EXPECT_EQ(all[i].size(), all[0].size()) << "record " << i;
    std::map<std::string, std::string> row;
    for (size_t k = 0; k < all[i].size() && k < all[0].size(); ++k) row[all[0][k]] = all[i][k];
    rows.push_back(row);
  }
  return rows;
}

std::string committed(const char* name) {
  std::ifstream in(std::filesystem::path(EXAMPLES_DIR) / "model" / name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(InfluenceExample, TheTableAndThePictureOfTheExampleModelRun) {
  TempDir dir;
  std::filesystem::copy(EXAMPLES_DIR "/model", dir.path(), std::filesystem::copy_options::recursive);
  for (const char* name : {"model-influence.csv", "model-influence.svg", "model-influence-groups.csv"})
    std::filesystem::remove(dir.path() / name);
  const RunResult r = run_influence(dir, {"model.nam"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("TABLE WRITTEN TO model-influence.csv"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("PICTURE WRITTEN TO model-influence.svg"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("leverage h above 2p/n = 0.2632"), std::string::npos) << r.out;

  const auto rows = read_csv(dir.read("model-influence.csv"));
  ASSERT_EQ(rows.size(), 38u);
  const int n = 38, p = 5;

  const Facts f = taltest::read_picture(dir.path() / "model-influence.svg");
  ASSERT_TRUE(f.has_area);
  std::map<std::string, const Facts::Circle*> points;
  for (const Facts::Circle& c : f.circles)
    if (c.cls == "point") points[c.number] = &c;
  std::vector<std::pair<double, std::string>> by_cook;
  for (const auto& row : rows) {
    const std::string& number = row.at("number");
    SCOPED_TRACE("residual " + number + " " + row.at("name"));
    ASSERT_FALSE(row.at("external_studentized_residual").empty());
    ASSERT_EQ(points.count(number), 1u);
    const Facts::Circle& c = *points.at(number);
    EXPECT_NEAR(c.cx, f.px(std::stod(row.at("leverage"))), 0.006);
    EXPECT_NEAR(c.cy, f.py(std::stod(row.at("external_studentized_residual"))), 0.006);
    EXPECT_EQ(std::stod(c.cook), std::stod(row.at("cooks_distance")));
    by_cook.push_back({std::stod(row.at("cooks_distance")), row.at("name")});
  }
  EXPECT_EQ(points.size(), rows.size());
  // The area grows with Cook's distance.
  std::vector<const Facts::Circle*> sorted;
  for (const auto& [number, c] : points) sorted.push_back(c);
  std::sort(sorted.begin(), sorted.end(),
            [](const Facts::Circle* a, const Facts::Circle* b) { return std::stod(a->cook) < std::stod(b->cook); });
  for (size_t k = 1; k < sorted.size(); ++k) EXPECT_LE(sorted[k - 1]->r, sorted[k]->r);
  EXPECT_GT(sorted.back()->r, 3 * sorted.front()->r);

  // The cut-off lines: h = 2p/n and t = +/-2.
  int cut_h = 0, cut_t = 0;
  for (const auto& l : f.lines) {
    if (l[1] == "cutoff-leverage") {
      ++cut_h;
      EXPECT_NEAR(std::stod(l[2]), f.px(2.0 * p / n), 0.006);
      EXPECT_EQ(l[2], l[4]);
    } else if (l[1] == "cutoff-t") {
      ++cut_t;
      const double y = std::stod(l[3]);
      EXPECT_TRUE(std::fabs(y - f.py(2)) < 0.006 || std::fabs(y - f.py(-2)) < 0.006) << y;
      EXPECT_EQ(l[3], l[5]);
    }
  }
  EXPECT_EQ(cut_h, 1);
  EXPECT_EQ(cut_t, 2);

  // The names of the five largest Cook's distances, and no others.
  std::stable_sort(by_cook.begin(), by_cook.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> expected, shown;
  for (size_t k = 0; k < 5; ++k) expected.push_back(by_cook[k].second);
  for (const taltest::Text& t : f.texts_of("name-label")) shown.push_back(t.content);
  std::sort(expected.begin(), expected.end());
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, expected);
  for (const std::string& name : expected) EXPECT_NE(r.out.find(name), std::string::npos) << name;
  EXPECT_NE(f.all_text().find("each deleted from the correlated fit"), std::string::npos) << f.all_text();
  // A ring around each observation deleted from its block, and none other.
  std::set<std::string> ringed, in_block;
  for (const Facts::Circle& c : f.circles)
    if (c.cls == "block-row") ringed.insert(c.number);
  for (const auto& row : rows)
    if (row.at("computed_as") == "deleted from its block") in_block.insert(row.at("number"));
  EXPECT_EQ(ringed, in_block);
  EXPECT_EQ(in_block.size(), 6u);  // four river gains, two prior equations with a full weight matrix
  taltest::expect_texts_apart(f, 880, 600);

  // The files committed beside the example are the ones written here; a
  // change is reviewed in their diff and committed anew.
  EXPECT_TRUE(committed("model-influence.csv") == dir.read("model-influence.csv"))
      << "model-influence.csv differs from the committed table";
  EXPECT_TRUE(committed("model-influence.svg") == dir.read("model-influence.svg"))
      << "model-influence.svg differs from the committed picture";
  EXPECT_TRUE(committed("model-influence-groups.csv") == dir.read("model-influence-groups.csv"))
      << "model-influence-groups.csv differs from the committed table";

  // The river gains deleted together move the estimates far more than any
  // single residual; the console says so too.
  const auto groups = read_csv(dir.read("model-influence-groups.csv"));
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].at("group"), "other observations");
  EXPECT_EQ(groups[0].at("members"), "4");
  EXPECT_NEAR(std::stod(groups[0].at("cook")), 2.4, 0.05);
  EXPECT_GT(std::stod(groups[0].at("cook")), 4 * by_cook[0].first);
  EXPECT_EQ(groups[1].at("group"), "prior equations, full weight matrix");
  EXPECT_NE(r.out.find("GROUPS DELETED TOGETHER:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ROWS BEYOND THE CUT-OFFS, FOUND AND EXPECTED IF THE MODEL IS RIGHT:"), std::string::npos);
}

// --group, repeatable: each group a row of the groups' table after the
// blocks; a name that is not a residual's stops the run and writes nothing.
TEST(InfluenceExample, GroupsNamedOnTheCommandLine) {
  TempDir dir;
  std::filesystem::copy(EXAMPLES_DIR "/model", dir.path(), std::filesystem::copy_options::recursive);
  std::filesystem::remove(dir.path() / "model-influence-groups.csv");
  const RunResult r =
      run_influence(dir, {"--group", "Q_REACH1,Q_REACH2", "--group", " H_R07C12 ", "--prefix", "model"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto groups = read_csv(dir.read("model-influence-groups.csv"));
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[2].at("group"), "Q_REACH1,Q_REACH2");
  EXPECT_EQ(groups[2].at("names"), "Q_REACH1 Q_REACH2");
  EXPECT_EQ(groups[3].at("group"), "H_R07C12");
  // One independent row as a group: its Cook's distance and leverage are the row's.
  const auto rows = read_csv(dir.read("model-influence.csv"));
  for (const auto& row : rows)
    if (row.at("name") == "H_R07C12") {
      EXPECT_NEAR(std::stod(groups[3].at("cook")), std::stod(row.at("cooks_distance")),
                  1e-9 * std::stod(row.at("cooks_distance")));
      EXPECT_NEAR(std::stod(groups[3].at("leverage_sum")), std::stod(row.at("leverage")), 1e-12);
      // F of one shift is t squared.
      EXPECT_NEAR(std::stod(groups[3].at("F")), std::pow(std::stod(row.at("external_studentized_residual")), 2), 1e-9);
    }

  const RunResult bad = run_influence(dir, {"--group", "Q_REACH1,NO_SUCH", "--prefix", "model"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE((bad.err + bad.out).find("NO_SUCH"), std::string::npos) << bad.err << bad.out;
  EXPECT_EQ(read_csv(dir.read("model-influence-groups.csv")).size(), 4u);
  const RunResult empty = run_influence(dir, {"--group", " , ", "--prefix", "model"});
  EXPECT_EQ(empty.status, 1);
  EXPECT_NE(empty.out.find("--group NAME1,NAME2"), std::string::npos) << empty.out;
}

// The example's picture as headless Chromium renders it: a page holds the
// picture inline and a script that measures every text with the browser's
// own fonts and draws the picture onto a canvas to read the colour at every
// point's centre; the page's DOM, dumped, carries what the script found.
const char* const kBrowserScript = R"JS(
const out = [];
const svg = document.querySelector('#pic svg');
const r0 = svg.getBoundingClientRect();
for (const t of svg.querySelectorAll('text')) {
  const b = t.getBoundingClientRect();
  out.push(['text', t.getAttribute('class') || '-', b.left - r0.left, b.top - r0.top, b.right - r0.left,
            b.bottom - r0.top, t.textContent].join('\t'));
}
const img = new Image();
img.onload = () => {
  const c = document.createElement('canvas');
  c.width = 880; c.height = 600;
  const g = c.getContext('2d');
  g.drawImage(img, 0, 0);
  try {
    const at = (cls, x, y) => { const d = g.getImageData(x, y, 1, 1).data; out.push(['pixel', cls, d[0], d[1], d[2]].join('\t')); };
    for (const p of svg.querySelectorAll('circle.point'))
      at(p.getAttribute('data-number'), Math.round(+p.getAttribute('cx')), Math.round(+p.getAttribute('cy')));
    at('corner', 3, 597);
  } catch (e) { out.push('error\t' + e); }
  document.getElementById('facts').textContent = '\n' + out.join('\n') + '\n';
};
img.onerror = () => { document.getElementById('facts').textContent = '\nerror\tthe picture does not load\n'; };
img.src = 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(new XMLSerializer().serializeToString(svg));
)JS";

TEST(InfluenceBrowser, TheExamplePictureRendersWithItsTextsApartAndItsPointsDrawn) {
  if (std::string(CHROMIUM_EXE).empty()) GTEST_SKIP() << "chromium not found";
  TempDir dir;
  const std::string svg = committed("model-influence.svg");
  ASSERT_NE(svg.find("<svg"), std::string::npos);
  dir.write("page.html",
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>influence</title></head>"
            "<body style=\"margin:0\"><div id=\"pic\">" +
                svg.substr(svg.find("<svg")) + "</div><pre id=\"facts\"></pre><script>" + kBrowserScript +
                "</script></body></html>");
  const std::string out = (dir.path() / "dom.txt").string();
  const std::string cmd = "timeout 120 '" + std::string(CHROMIUM_EXE) +
                          "' --headless --no-sandbox --disable-gpu --virtual-time-budget=10000 --dump-dom 'file://" +
                          (dir.path() / "page.html").string() + "' > '" + out + "' 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::ifstream in(out);
  std::vector<std::vector<std::string>> texts;
  std::map<std::string, std::vector<int>> pixels;
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> w = taltest::split(line, '\t');
    if (w[0] == "text" && w.size() == 7) texts.push_back(w);
    if (w[0] == "pixel" && w.size() == 5) pixels[w[1]] = {std::stoi(w[2]), std::stoi(w[3]), std::stoi(w[4])};
    EXPECT_NE(w[0], "error") << line;
  }
  ASSERT_GT(texts.size(), 20u);
  // Inside the picture, and apart (the boxes of the browser's fonts, a
  // pixel's overlap allowed for antialiasing).
  for (size_t i = 0; i < texts.size(); ++i) {
    const double x0 = std::stod(texts[i][2]), y0 = std::stod(texts[i][3]), x1 = std::stod(texts[i][4]),
                 y1 = std::stod(texts[i][5]);
    EXPECT_TRUE(x0 >= 0 && y0 >= 0 && x1 <= 880 && y1 <= 600) << texts[i][6];
    for (size_t j = i + 1; j < texts.size(); ++j) {
      const double u0 = std::stod(texts[j][2]), v0 = std::stod(texts[j][3]), u1 = std::stod(texts[j][4]),
                   v1 = std::stod(texts[j][5]);
      const bool apart = x1 <= u0 + 1 || u1 <= x0 + 1 || y1 <= v0 + 1 || v1 <= y0 + 1;
      EXPECT_TRUE(apart) << "\"" << texts[i][6] << "\" overlaps \"" << texts[j][6] << "\"";
    }
  }
  // Every point is drawn in colour; the corner is the white background.
  const auto rows = read_csv(committed("model-influence.csv"));
  ASSERT_EQ(pixels.size(), rows.size() + 1);
  for (const auto& row : rows) {
    const std::vector<int>& c = pixels[row.at("number")];
    ASSERT_EQ(c.size(), 3u);
    EXPECT_LT(std::min({c[0], c[1], c[2]}), 235) << row.at("name") << " is not drawn";
  }
  EXPECT_EQ(pixels["corner"], (std::vector<int>{255, 255, 255}));
  // The heads are blue, the river gains orange, where a circle of the kind
  // covers its own centre alone: at the largest of each.
  const std::vector<int>& head = pixels["27"];  // H_R07C12
  EXPECT_GT(head[2], head[0] + 40);
  const std::vector<int>& gain = pixels["31"];  // Q_REACH1
  EXPECT_GT(gain[0], gain[2] + 40);
}

// A regression of two parameters on three observations leaves no degree of
// freedom without a residual: the table has empty fields with the reason,
// the picture says so instead of drawing.
const char* const kNoFreedomRs =
    "    2    3    3    0    0    0    0         1                      1.0     0.000    0    0    0    0\n"
    "        K1         K2 \n"
    "      0.80952380952380953     -0.047619047619047616\n"
    "      0.23809523809523808\n"
    "            1.0            2.0            0.5\n"
    "            1.0            0.0\n"
    "            0.0            1.0\n"
    "            1.0            1.0\n";
const char* const kNoFreedomWs =
    "      1.0000000       0.5000000     1  A1\n"
    "      2.0000000      -0.2500000     1  A2\n"
    "      3.0000000       0.1000000     2  A3\n";

TEST(InfluenceCases, NoDegreeOfFreedomLeftGivesEmptyFieldsAndAMessagePicture) {
  TempDir dir;
  dir.write("case._rs", kNoFreedomRs);
  dir.write("case._ws", kNoFreedomWs);
  const RunResult r = run_influence(dir, {"--prefix", "case"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("NOTE: n - p - 1 = 0"), std::string::npos) << r.out;
  const auto rows = read_csv(dir.read("case-influence.csv"));
  ASSERT_EQ(rows.size(), 3u);
  for (const auto& row : rows) {
    EXPECT_FALSE(row.at("leverage").empty());
    EXPECT_FALSE(row.at("cooks_distance").empty());
    EXPECT_EQ(row.at("external_studentized_residual"), "");
    EXPECT_EQ(row.at("dfbetas_K2"), "");
    EXPECT_NE(row.at("note").find("n - p - 1 = 0"), std::string::npos);
  }
  const Facts f = taltest::read_picture(dir.path() / "case-influence.svg");
  EXPECT_TRUE(f.circles.empty());
  EXPECT_NE(f.all_text().find("n - p - 1 = 0"), std::string::npos) << f.all_text();
  taltest::expect_texts_apart(f, 880, 600);
}

struct BadInput {
  const char* name;
  const char* file;
  std::string content;  // "<remove>" removes the file
  int status;
  const char* message;
};

void PrintTo(const BadInput& b, std::ostream* os) { *os << b.name; }

class InfluenceBadInput : public testing::TestWithParam<BadInput> {};

TEST_P(InfluenceBadInput, IsNamedAndLeavesTheFilesAlone) {
  const BadInput& b = GetParam();
  TempDir dir;
  dir.write("case._rs", kNoFreedomRs);
  dir.write("case._ws", kNoFreedomWs);
  dir.write("case-influence.csv", "old table");
  dir.write("case-influence.svg", "old picture");
  if (b.content == "<remove>") std::filesystem::remove(dir.path() / b.file);
  else dir.write(b.file, b.content);
  const RunResult r = run_influence(dir, {"--prefix", "case"});
  EXPECT_EQ(r.status, b.status);
  EXPECT_NE((r.err + r.out).find(b.message), std::string::npos) << r.err << r.out;
  EXPECT_EQ(dir.read("case-influence.csv"), "old table");
  EXPECT_EQ(dir.read("case-influence.svg"), "old picture");
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InfluenceBadInput,
    testing::Values(
        BadInput{"MissingResiduals", "case._ws", "<remove>", 1, "ERROR OPENING FILE"},
        BadInput{"ShortResiduals", "case._ws", "      1.0000000       0.5000000     1  A1\n", 2, "case._ws"},
        BadInput{
            "BadSensitivity", "case._rs",
            std::string(kNoFreedomRs).replace(std::string(kNoFreedomRs).find("            0.0"), 15, "            x.0"),
            2, "case._rs"},
        BadInput{"CountsThatDoNotAddUp", "case._rs", std::string(kNoFreedomRs).replace(10, 5, "    2"), 1,
                 "NOBS NOT EQUAL TO NH+NQT"}),
    [](const testing::TestParamInfo<BadInput>& i) { return std::string(i.param.name); });

TEST(InfluenceStart, PrefixOptionWithoutPrefixShowsTheUsage) {
  TempDir dir;
  const RunResult r = run_influence(dir, {"--prefix"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("USAGE: talvern-influence [NAME-FILE]"), std::string::npos) << r.out;
}

TEST(InfluenceStart, HelpNamesTheGroupsOptionAndTheFiles) {
  TempDir dir;
  const RunResult r = run_influence(dir, {"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* text : {"--group NAME1,NAME2,...", "OUTNAM-influence-groups.csv", "leverage_sum, cook, F, df1, df2"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
}

}  // namespace
