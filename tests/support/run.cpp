#include "tests/support/run.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "tests/support/files.hpp"

namespace taltest {

namespace fs = std::filesystem;

namespace {

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

// Runs `cmd_prefix` (an executable, or a runner and an executable) in `where`
// with standard input from `input`, after the shell commands `shell_setup`
// (limits, ignored signals) when there are any; standard output and error
// are collected in `where`/.io, which is removed afterwards.
RunResult run_in(const std::string& cmd_prefix, const fs::path& where, const std::vector<std::string>& args,
                 const std::string& input, const std::string& shell_setup) {
  const fs::path io = where / ".io";
  fs::create_directories(io);
  const std::string in_file = (io / "stdin").string();
  const std::string out_file = (io / "stdout").string();
  const std::string err_file = (io / "stderr").string();
  std::FILE* f = std::fopen(in_file.c_str(), "wb");
  std::fwrite(input.data(), 1, input.size(), f);
  std::fclose(f);

  std::string cmd = "cd " + quoted(where.string()) + " && ";
  if (!shell_setup.empty()) cmd += "{ " + shell_setup + "; ";
  cmd += cmd_prefix;
  for (const std::string& a : args) cmd += " " + quoted(a);
  cmd += " <" + quoted(in_file) + " >" + quoted(out_file) + " 2>" + quoted(err_file);
  if (!shell_setup.empty()) cmd += "; }";
  const int raw = std::system(cmd.c_str());

  RunResult r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = file_content(out_file);
  r.err = file_content(err_file);
  fs::remove_all(io);
  return r;
}

// Every file under `root`, by its path relative to `root`, with its content.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[fs::relative(e.path(), root).generic_string()] = file_content(e.path());
  return files;
}

// The Windows build of `exe`, when the tests are asked to compare with one:
// TALVERN_WINDOWS_DIR names the folder of the .exe files, TALVERN_WINDOWS_RUNNER
// the program that runs them (wine64). Empty when there is none to compare.
std::string windows_twin(const std::string& exe) {
  const char* dir = std::getenv("TALVERN_WINDOWS_DIR");
  const char* runner = std::getenv("TALVERN_WINDOWS_RUNNER");
  if (dir == nullptr || *dir == '\0' || runner == nullptr || *runner == '\0') return {};
  const fs::path twin = fs::path(dir) / (fs::path(exe).filename().string() + ".exe");
  if (!fs::exists(twin)) return {};
  return std::string(runner) + " " + quoted(twin.string());
}

// Standard error as the two systems' runs are compared: a temporary file
// name holds the number of the process, which differs between any two runs,
// and a failed creation, read, rename or write ends with the system's own
// words for the reason ("Is a directory", "Permission denied").
std::string comparable_errors(const std::string& s) {
  static const std::regex process(R"(\.[0-9]+\.tmp)");
  static const std::regex reason(R"(^([^:]+: (creation|read|rename|write) error in file .*): [^:]*$)");
  // A file that cannot be opened is named with the working folder, which
  // differs between the two runs, and the system's reason.
  static const std::regex folder(R"( in the folder "[^"]*")");
  static const std::regex open_reason(
      R"(^([^:]+: cannot open the (NAME file|OBS file|data set) "[^"]*"( in the folder \(folder\))?): (.*?)( \(named in the NAME file .*|; a typed name .*)?$)");
  std::istringstream in(
      std::regex_replace(std::regex_replace(s, process, ".N.tmp"), folder, " in the folder (folder)"));
  std::string out;
  for (std::string line; std::getline(in, line);)
    out += std::regex_replace(std::regex_replace(line, reason, "$1: (reason)"), open_reason, "$1: (reason)$5") + "\n";
  return out;
}

// Only folders of plain files and folders are repeated under Windows: links,
// devices and loops are this system's own.
bool plain_files_only(const fs::path& root) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::file_type t = it->symlink_status(ec).type();
    if (t != fs::file_type::regular && t != fs::file_type::directory) return false;
  }
  return !ec;
}

}  // namespace

std::string first_difference(const std::string& a, const std::string& b, const std::string& a_name,
                             const std::string& b_name) {
  std::istringstream sa(a), sb(b);
  std::string la, lb;
  const size_t width = std::max(a_name.size(), b_name.size()) + 2;
  for (int n = 1;; ++n) {
    const bool ga = static_cast<bool>(std::getline(sa, la)), gb = static_cast<bool>(std::getline(sb, lb));
    if (!ga && !gb) return "only in the line ends";
    if (!ga || !gb || la != lb)
      return "line " + std::to_string(n) + ":\n  " + (a_name + ":").append(width - a_name.size() - 1, ' ') +
             (ga ? la : "<end>") + "\n  " + (b_name + ":").append(width - b_name.size() - 1, ' ') + (gb ? lb : "<end>");
  }
}

RunResult run_program(const std::string& exe, const TempDir& dir, const std::vector<std::string>& args,
                      const std::string& input) {
  const std::string twin = plain_files_only(dir.path()) ? windows_twin(exe) : std::string();
  fs::path twin_dir;
  if (!twin.empty()) {
    // The Windows build runs on a copy of the folder as it is before the run.
    twin_dir = dir.path().string() + ".windows";
    fs::remove_all(twin_dir);
    fs::copy(dir.path(), twin_dir, fs::copy_options::recursive);
  }

  RunResult r = run_in(quoted(exe), dir.path(), args, input, "");

  if (!twin.empty()) {
    const RunResult w = run_in(twin, twin_dir, args, input, "");
    const std::string what = fs::path(exe).filename().string() + " under Windows";
    EXPECT_EQ(w.status, r.status) << what << ": exit status";
    EXPECT_EQ(w.out, r.out) << what << ": standard output";
    EXPECT_EQ(comparable_errors(w.err), comparable_errors(r.err)) << what << ": standard error";
    const auto native_files = tree(dir.path()), windows_files = tree(twin_dir);
    // The error files (QUELT.ERR, ...) repeat the lines of standard error,
    // which name the working folder.
    const auto is_error_file = [](const std::string& name) {
      return name.size() > 4 && name.compare(name.size() - 4, 4, ".ERR") == 0;
    };
    for (const auto& [name, content] : native_files) {
      auto it = windows_files.find(name);
      if (it == windows_files.end()) ADD_FAILURE() << what << ": did not write " << name;
      else if (is_error_file(name) ? comparable_errors(it->second) != comparable_errors(content)
                                   : it->second != content)
        ADD_FAILURE() << what << ": " << name << " differs, "
                      << first_difference(content, it->second, "native", "Windows");
    }
    for (const auto& [name, content] : windows_files)
      if (!native_files.count(name)) ADD_FAILURE() << what << ": wrote " << name << " as well";
    fs::remove_all(twin_dir);
  }
  return r;
}

// Limits and signals are those of this system: no Windows build runs here.
RunResult run_program(const std::string& exe, const TempDir& dir, const std::vector<std::string>& args,
                      const std::string& input, const std::string& shell_setup) {
  if (shell_setup.empty()) return run_program(exe, dir, args, input);
  return run_in(quoted(exe), dir.path(), args, input, shell_setup);
}

bool has_windows_build(const std::string& name) { return !windows_twin(name).empty(); }

RunResult run_windows_program(const std::string& name, const TempDir& dir, const std::vector<std::string>& args,
                              const std::string& input) {
  return run_in(windows_twin(name), dir.path(), args, input, "");
}

}  // namespace taltest
